#pragma once

#include <windows.h>

#include <string>

#include "app/Ui.h"

namespace zvk::win {

class WinWindow;

/// The screen as the window's routines need it, made of Windows' own parts: message boxes,
/// a pause that paints and keeps input for afterwards, the wait cursor, the system's beep.
class WinUi final : public Ui {
 public:
  void SetWindow(WinWindow* window) { window_ = window; }
  /// From now on a message box is not shown: the window is going and nobody will answer it.
  void SetClosing() { closing_ = true; }

  void ProcessEvents() override;
  void Pause(std::chrono::milliseconds duration) override;
  void ErrorDialog(const std::string& text) override;
  void Message(const std::string& text) override;
  bool Ask(const std::string& text) override;
  void DefaultErrorBox(const std::string& text) override;
  void SetBusyCursor(bool busy) override;
  void Beep() override;
  void Focus(Control& control) override;
  void Close() override;

  bool Busy() const { return busy_; }

 private:
  int Show(const std::string& text, UINT style);

  WinWindow* window_ = nullptr;
  bool closing_ = false;
  bool busy_ = false;
};

/// Handles every waiting message; with `input` false (a pause), keys and clicks are left
/// waiting, in their order, and everything else (painting, timers) is handled.
void PumpMessages(bool input);

}  // namespace zvk::win
