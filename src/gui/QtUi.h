#pragma once

#include "app/Ui.h"

class QWidget;

/// Ui with Qt: message boxes, the wait cursor, pauses that keep painting.
class QtUi : public zvk::Ui {
 public:
  /// The window the dialogs belong to; set once it exists.
  void SetWindow(QWidget* window) { window_ = window; }
  /// After the window has closed, dialogs and pauses are skipped while the commands unwind.
  void SetClosing() { closing_ = true; }

  void ProcessEvents() override;
  void Pause(std::chrono::milliseconds duration) override;
  void ErrorDialog(const std::string& text) override;
  void Message(const std::string& text) override;
  bool Ask(const std::string& text) override;
  void DefaultErrorBox(const std::string& text) override;
  void SetBusyCursor(bool busy) override;
  void Beep() override;
  void Focus(zvk::Control& control) override;
  void Close() override;

 private:
  QWidget* window_ = nullptr;
  bool closing_ = false;
  bool cursorShown_ = false;
};

/// The application title, the caption of every message box.
inline constexpr const char* kApplicationTitle = "ZVK Example";
