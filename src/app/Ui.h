#pragma once

#include <chrono>
#include <string>

namespace zvk {

class Control;

/// The application title, the caption of every message box of every view.
inline constexpr const char* kApplicationTitle = "ZVK Example";

/// The window's title.
inline constexpr const char* kWindowTitle = "ZQN ZVKR/WQM Switcher";

/// The screen as the window's routines need it. Abstract so that the routines run without a
/// toolkit: tests pass a fake that records everything and never sleeps.
class Ui {
 public:
  virtual ~Ui() = default;

  /// Handles the window's pending events now (redraws, queued input).
  virtual void ProcessEvents() = 0;
  /// Waits; the window keeps painting but handles no user input meanwhile.
  virtual void Pause(std::chrono::milliseconds duration) = 0;
  /// Error icon, one OK button.
  virtual void ErrorDialog(const std::string& text) = 0;
  /// A plain message: no icon, one OK button.
  virtual void Message(const std::string& text) = 0;
  /// Yes/No question with a warning icon, No the default. True for Yes.
  virtual bool Ask(const std::string& text) = 0;
  /// The last-resort box for an error no command caught, captioned with the application title.
  virtual void DefaultErrorBox(const std::string& text) = 0;
  virtual void SetBusyCursor(bool busy) = 0;
  virtual void Beep() = 0;
  virtual void Focus(Control& control) = 0;
  /// Closes the window, which runs its close handler.
  virtual void Close() = 0;
};

}  // namespace zvk
