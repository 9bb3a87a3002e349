#pragma once

#include <QMessageBox>
#include <memory>

#include "app/Ui.h"

class QWidget;

/// Ui with Qt: message boxes, the wait cursor, pauses that keep painting.
class QtUi : public zvk::Ui {
 public:
  /// The window the dialogs belong to; set once it exists.
  void SetWindow(QWidget* window) { window_ = window; }
  /// After the window has closed, dialogs and pauses are skipped while the commands unwind.
  void SetClosing() { closing_ = true; }
  /// Nobody is there to answer (the session is ending): messages go to standard error and
  /// questions are answered No.
  void SetUnattended() { unattended_ = true; }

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
  /// Shows a box, or writes its text to standard error when unattended; the button pressed.
  QMessageBox::StandardButton Show(QMessageBox::Icon icon, const std::string& text,
                                   QMessageBox::StandardButtons buttons);

  QWidget* window_ = nullptr;
  bool closing_ = false;
  bool unattended_ = false;
  bool cursorShown_ = false;
};

/// A message box with the application title that shows `text` as plain text: text from a
/// controller or the network is never taken for markup. A question's default button is No, so
/// Enter never confirms by accident.
std::unique_ptr<QMessageBox> NewMessageBox(QWidget* parent, QMessageBox::Icon icon,
                                           const QString& text,
                                           QMessageBox::StandardButtons buttons);
