#include "win/WinUi.h"

#include "platform/WindowsText.h"
#include "win/WinWindow.h"

namespace zvk::win {
namespace {
// What a pause handles: painting, timers, posted and sent messages. Keys and clicks stay in the
// queue, in their order, for the first look at the queue after the pause.
constexpr UINT kAllButInput = PM_QS_PAINT | PM_QS_POSTMESSAGE | PM_QS_SENDMESSAGE;
constexpr DWORD kWakeForAllButInput = QS_PAINT | QS_POSTMESSAGE | QS_SENDMESSAGE | QS_TIMER;

}  // namespace

void PumpMessages(bool input) {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE | (input ? 0 : kAllButInput))) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));  // for the main loop to see
      return;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void WinUi::ProcessEvents() { PumpMessages(true); }

// Painting goes on; clicks and keys wait until the pause ends, and are handled then.
void WinUi::Pause(std::chrono::milliseconds duration) {
  if (closing_) return;
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(duration.count());
  for (ULONGLONG now = GetTickCount64(); now < end; now = GetTickCount64()) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now),
                              kWakeForAllButInput);
    PumpMessages(false);
  }
}

int WinUi::Show(const std::string& text, UINT style) {
  if (closing_) return IDNO;
  const std::wstring body = Widen(text);
  const std::wstring title = Widen(kApplicationTitle);
  const HWND owner =
      window_ != nullptr && IsWindow(window_->Handle()) ? window_->Handle() : nullptr;
  return MessageBoxW(owner, body.c_str(), title.c_str(), style);
}

void WinUi::ErrorDialog(const std::string& text) { Show(text, MB_OK | MB_ICONERROR); }

void WinUi::Message(const std::string& text) { Show(text, MB_OK); }

// No is the default, so Enter never confirms by accident.
bool WinUi::Ask(const std::string& text) {
  return Show(text, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

void WinUi::DefaultErrorBox(const std::string& text) { Show(text, MB_OK | MB_ICONERROR); }

void WinUi::SetBusyCursor(bool busy) {
  busy_ = busy;
  SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(busy ? IDC_WAIT : IDC_ARROW)));
}

void WinUi::Beep() { MessageBeep(MB_OK); }

void WinUi::Focus(Control& control) {
  if (window_ != nullptr) SetFocus(window_->HandleOf(control));
}

void WinUi::Close() {
  if (window_ != nullptr) PostMessageW(window_->Handle(), WM_CLOSE, 0, 0);
}

}  // namespace zvk::win
