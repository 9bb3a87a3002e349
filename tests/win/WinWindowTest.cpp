// The window of Windows' own controls, real under wine: every native control shows what its
// Control holds, clicks and keys reach the form, a question box is answered by the test, input
// waits through a pause. With
// ZVK_SCREENSHOT set, the window after Get Status is saved there as a bitmap.
#include <gtest/gtest.h>
// windows.h first: the other Windows headers build on it.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/WindowsText.h"
#include "support/FormFixture.h"
#include "win/WinUi.h"
#include "win/WinWindow.h"

namespace zvk {
namespace {

std::wstring TextOf(HWND window) {
  wchar_t text[512] = {};
  GetWindowTextW(window, text, 512);
  return text;
}

// The child's place in the window's client area.
RECT PlaceOf(HWND child) {
  RECT rect{};
  GetWindowRect(child, &rect);
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

void SaveBitmap(HWND window, const std::string& path) {
  RECT client{};
  GetClientRect(window, &client);
  const int width = client.right, height = client.bottom;
  const HDC screen = GetDC(window);
  const HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  const HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  const HGDIOBJ old = SelectObject(memory, bitmap);
  // What is on the screen, children and all, once everything has painted.
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  win::PumpMessages(true);
  BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
  GdiFlush();
  const int stride = (width * 3 + 3) & ~3;
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
  file.bfSize = file.bfOffBits + static_cast<DWORD>(stride * height);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(&file), sizeof file);
  out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
  out.write(static_cast<const char*>(bits), stride * height);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(window, screen);
}

// As the program's manifest makes it: aware of each monitor's dpi, so a window at 192 dpi is
// laid out at 192, not scaled up from 96 by the system.
void AwareOfDpi() {
  static const bool aware =
      SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) != FALSE;
  (void)aware;
}

class WinWindowTest : public test::FormFixture {
 protected:
  WinWindowTest() : FormFixture(9, {"-ZQN"}) {
    AwareOfDpi();
    window_ = std::make_unique<win::WinWindow>(*form_, false);
    window_->Show(SW_SHOWNOACTIVATE);
    win::PumpMessages(true);
  }
  HWND Native(const Control& control) const { return window_->HandleOf(control); }

  // Every caption, label and field text shown has the room it needs in its control's font, as
  // the window's fonts are at this dpi (run at 96, 144 and 192 by the Windows stage).
  void ExpectNothingClipped() const {
    for (Control* control : form_->Components()) {
      const HWND child = Native(*control);
      if (!IsWindowVisible(child) || control->Kind() == ControlKind::StatusBar) continue;
      std::wstring text = TextOf(child);
      if (control->Kind() == ControlKind::Button) std::erase(text, L'&');
      if (text.empty()) continue;
      const HDC dc = GetDC(child);
      const HGDIOBJ old =
          SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0)));
      SIZE size{};
      GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
      SelectObject(dc, old);
      ReleaseDC(child, dc);
      RECT client{};
      GetClientRect(child, &client);
      // Labels draw their text to the edge; buttons, boxes and fields keep a frame around it.
      const int frame = control->Kind() == ControlKind::Label      ? 0
                        : control->Kind() == ControlKind::CheckBox ? MulDiv(16, window_->Dpi(), 96)
                                                                   : MulDiv(4, window_->Dpi(), 96);
      EXPECT_LE(size.cx + frame, client.right) << control->Name() << " at " << window_->Dpi()
                                               << " dpi: \"" << Narrow(text) << "\" is clipped";
    }
  }

  std::unique_ptr<win::WinWindow> window_;
};

TEST_F(WinWindowTest, EveryNativeControlShowsWhatItsControlHolds) {
  form_->Click(form_->BtnGetStatus);
  win::PumpMessages(true);
  ASSERT_NE(form_->ControllerType, 0);
  for (Control* control : form_->Components()) {
    const HWND child = Native(*control);
    SCOPED_TRACE(control->Name());
    if (control->Kind() == ControlKind::StatusBar) {
      wchar_t text[512] = {};
      SendMessageW(child, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(text));
      EXPECT_EQ(Narrow(text), control->Text());
    } else {
      EXPECT_EQ(Narrow(TextOf(child)), control->Text());
    }
    EXPECT_EQ(IsWindowEnabled(child) != FALSE, control->Enabled());
    EXPECT_EQ(IsWindowVisible(child) != FALSE, control->Visible());
    const RECT place = PlaceOf(child), design = window_->Scaled(control->GetPlace());
    EXPECT_EQ(place.left, design.left);
    EXPECT_EQ(place.top, design.top);
    EXPECT_EQ(place.bottom - place.top, design.bottom - design.top);
    if (control->Kind() == ControlKind::StatusBar) {
      // The common control spans its window's client area, whatever frame the theme draws.
      RECT client{};
      GetClientRect(window_->Handle(), &client);
      EXPECT_EQ(place.right - place.left, client.right - client.left);
    } else if (!control->autoSize) {
      EXPECT_EQ(place.right - place.left, design.right - design.left);
    }
  }
  EXPECT_EQ(SendMessageW(Native(form_->CbxInvertState), BM_GETCHECK, 0, 0) == BST_CHECKED,
            form_->CbxInvertState.Checked());
  ExpectNothingClipped();
  // An "&" in an outlet's name is shown as it stands.
  EXPECT_NE(GetWindowLongW(Native(form_->OutletLabels[0]), GWL_STYLE) & SS_NOPREFIX, 0);
  if (const char* path = std::getenv("ZVK_SCREENSHOT")) SaveBitmap(window_->Handle(), path);
}

TEST_F(WinWindowTest, AClickOnASwitchButtonSwitchesThatOutlet) {
  ReadStatusThenForget();
  SendMessageW(Native(form_->SwitchButton(3)), BM_CLICK, 0, 0);
  win::PumpMessages(true);
  ASSERT_FALSE(Targets().empty());
  EXPECT_EQ(Targets().front(), "/outlet?3=OFF");
  EXPECT_EQ(Narrow(TextOf(Native(form_->SwitchButton(3)))), form_->SwitchButton(3).Text());
}

TEST_F(WinWindowTest, TypingReachesTheControlAndALineFieldTakesThreeDigits) {
  const HWND line = Native(form_->EdtScriptLine1);
  SetWindowTextW(line, L"");
  for (const wchar_t c : std::wstring(L"1234")) SendMessageW(line, WM_CHAR, c, 0);
  win::PumpMessages(true);
  EXPECT_EQ(TextOf(line), L"123");
  EXPECT_EQ(form_->EdtScriptLine1.Text(), "123");
  const HWND user = Native(form_->EdtUser);
  SetWindowTextW(user, L"\u00e9mile");
  EXPECT_EQ(form_->EdtUser.Text(), "\xc3\xa9mile");
}

TEST_F(WinWindowTest, EnterInAFieldPressesGetStatus) {
  SetFocus(Native(form_->EdtUser));
  MSG key{Native(form_->EdtUser), WM_KEYDOWN, VK_RETURN, 0, 0, {}};
  EXPECT_TRUE(window_->Navigate(key));
  win::PumpMessages(true);
  EXPECT_GT(StatusReads(), 0);
  EXPECT_NE(form_->ControllerType, 0);
}

// The outer window opens centred on its monitor's work area, 400 wide and 420 to 500 high at the
// design's size (scaled with the layout); asked for any other size it keeps within those, and
// the controls keep their places.
TEST_F(WinWindowTest, TheWindowOpensCentredWithinItsLimits) {
  const HWND window = window_->Handle();
  const double scale = window_->LayoutScale();
  EXPECT_GE(scale, window_->Dpi() / 96.0);
  const auto scaled = [scale](int value) { return static_cast<int>(std::lround(value * scale)); };
  const auto outer = [window] {
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
  };
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor));
  const RECT opened = outer();
  const RECT& area = monitor.rcWork;
  EXPECT_LE(std::abs((opened.left + opened.right) - (area.left + area.right)), 2);
  EXPECT_LE(std::abs((opened.top + opened.bottom) - (area.top + area.bottom)), 2);
  EXPECT_EQ(opened.right - opened.left, scaled(400));

  const LONG style = GetWindowLongW(window, GWL_STYLE);
  EXPECT_NE(style & WS_THICKFRAME, 0) << "the user can size it";
  EXPECT_EQ(style & WS_MAXIMIZEBOX, 0);
  MINMAXINFO limits{};
  SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  EXPECT_EQ(limits.ptMinTrackSize.x, scaled(400));
  EXPECT_EQ(limits.ptMaxTrackSize.x, scaled(400));
  EXPECT_EQ(limits.ptMinTrackSize.y, scaled(420));
  EXPECT_EQ(limits.ptMaxTrackSize.y, scaled(500));

  const RECT getStatus = PlaceOf(Native(form_->BtnGetStatus));
  for (const SIZE asked : {SIZE{1000, 1000}, SIZE{100, 100}, SIZE{500, scaled(450)}}) {
    SetWindowPos(window, nullptr, 0, 0, asked.cx, asked.cy, SWP_NOMOVE | SWP_NOZORDER);
    win::PumpMessages(true);
    const RECT now = outer();
    EXPECT_EQ(now.right - now.left, scaled(400));
    EXPECT_GE(now.bottom - now.top, scaled(420));
    EXPECT_LE(now.bottom - now.top, scaled(500));
    const RECT place = PlaceOf(Native(form_->BtnGetStatus));
    EXPECT_EQ(place.left, getStatus.left);
    EXPECT_EQ(place.top, getStatus.top);
  }
}

// The window with the real message boxes, pauses and cursor of Windows, on the simulator.
class WinWindowRealUiTest : public ::testing::Test {
 protected:
  WinWindowRealUiTest() : sim_({9, "admin", "secret", std::chrono::seconds(3)}) {
    AwareOfDpi();
    sim_.Start();
    form_ = std::make_unique<TForm1>(ui_, http_, "C:\\zvk\\zvk-switcher.exe",
                                     std::vector<std::string>{"-ZQN"});
    window_ = std::make_unique<win::WinWindow>(*form_, false);
    ui_.SetWindow(window_.get());
    http_.SetKeepResponsive([] { win::PumpMessages(true); });
    window_->Show(SW_SHOW);
    SetForegroundWindow(window_->Handle());
    form_->EdtURL.SetText("127.0.0.001");
    form_->EdtPort.SetText(std::to_string(sim_.Port()));
    form_->EdtUser.SetText("admin");
    form_->EdtPassword.SetText("secret");
    form_->Click(form_->BtnGetStatus);
    sim_.ClearRequests();
  }
  ~WinWindowRealUiTest() override {
    window_.reset();
    win::PumpMessages(true);
  }
  std::vector<std::string> Targets() const {
    std::vector<std::string> targets;
    for (const auto& request : sim_.Requests()) targets.push_back(request.target);
    return targets;
  }

  sim::SimServer sim_;
  CurlHttpClient http_;
  win::WinUi ui_;
  std::unique_ptr<TForm1> form_;
  std::unique_ptr<win::WinWindow> window_;
};

// Finds the message box that asks, reads its text, and answers No.
class QuestionAnswerer {
 public:
  QuestionAnswerer()
      : thread_([this] {
          for (int i = 0; i < 300 && !answered_; ++i) {
            Sleep(50);
            if (const HWND box = FindWindowW(L"#32770", nullptr)) {
              if (const HWND no = GetDlgItem(box, IDNO)) {
                text_ = TextOf(GetDlgItem(box, 0xFFFF));  // the static that holds the text
                PostMessageW(no, BM_CLICK, 0, 0);
                answered_ = true;
              }
            }
          }
        }) {}
  std::wstring Finish() {
    thread_.join();
    return answered_ ? text_ : L"(no question was asked)";
  }

 private:
  std::atomic<bool> answered_ = false;
  std::wstring text_;
  std::thread thread_;
};

// The questions say exactly what they ask, and No leaves the controller untouched.
TEST_F(WinWindowRealUiTest, NoToAResetLeavesTheControllerUntouched) {
  const std::pair<const Control*, const wchar_t*> resets[] = {
      {&form_->BtnResetNames, L"Reset all outlet names and links to default?"},
      {&form_->BtnResetAll, L"Reset all settings to default?"}};
  for (const auto& [button, question] : resets) {
    QuestionAnswerer answerer;
    SendMessageW(window_->HandleOf(*button), BM_CLICK, 0, 0);
    EXPECT_EQ(answerer.Finish(), question);
  }
  for (const auto& request : sim_.Requests()) EXPECT_NE(request.method, "POST") << request.target;
}

// What a pause sees of the test: a timer runs during it, and gives the system real input.
struct DuringThePause {
  static inline std::function<void()> step;
  static void CALLBACK Run(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    if (step) step();
  }
};

void ClickAt(HWND control) {
  RECT rect{};
  GetWindowRect(control, &rect);
  SetCursorPos((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
  INPUT clicks[2] = {};
  clicks[0].type = clicks[1].type = INPUT_MOUSE;
  clicks[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  clicks[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(2, clicks, sizeof(INPUT));
}

void Type(const std::wstring& text) {
  for (const wchar_t c : text) {
    INPUT key[2] = {};
    key[0].type = key[1].type = INPUT_KEYBOARD;
    key[0].ki.wScan = key[1].ki.wScan = c;
    key[0].ki.dwFlags = KEYEVENTF_UNICODE;
    key[1].ki.dwFlags = KEYEVENTF_UNICODE | KEYEVENTF_KEYUP;
    SendInput(2, key, sizeof(INPUT));
  }
}

// A click made during a pause waits for its end and is handled then, as a person's click on the
// window always was: during the script's pause it switches outlet 3 once the pause is over.
TEST_F(WinWindowRealUiTest, AClickDuringAPauseIsHandledAfterIt) {
  std::size_t sentWhenClicked = 99, sentBeforeThePauseEnded = 99;
  DuringThePause::step = [&] {
    ClickAt(window_->HandleOf(form_->SwitchButton(3)));
    sentWhenClicked = sim_.Requests().size();
    DuringThePause::step = [&] { sentBeforeThePauseEnded = sim_.Requests().size(); };
    SetTimer(nullptr, 0, 2000, DuringThePause::Run);
  };
  SetTimer(nullptr, 0, 500, DuringThePause::Run);
  form_->Click(form_->BtnRunScript1);  // the script, 3 s of pause, a status read
  win::PumpMessages(true);
  DuringThePause::step = nullptr;
  EXPECT_EQ(sentWhenClicked, 1u) << "the script alone had gone";
  EXPECT_EQ(sentBeforeThePauseEnded, 1u) << "nothing handled the click during the pause";
  const std::vector<std::string> targets = Targets();
  ASSERT_GE(targets.size(), 2u);
  EXPECT_EQ(targets[0], "/script?run002=run");
  EXPECT_EQ(targets[1], "/outlet?3=OFF") << "handled once the pause was over";
  EXPECT_FALSE(sim_.Controller().State().outlets[2].on);
}

// Keys typed during a cycle's pauses are not lost: they reach the field once the pause is over.
TEST_F(WinWindowRealUiTest, KeysTypedDuringACyclesPauseReachTheField) {
  const HWND field = window_->HandleOf(form_->EdtScriptDesc2);
  SetWindowTextW(field, L"");
  SetFocus(field);
  std::wstring duringThePause = L"unread";
  DuringThePause::step = [&] {
    Type(L"Fans");
    DuringThePause::step = [&] { duringThePause = TextOf(field); };
    SetTimer(nullptr, 0, 300, DuringThePause::Run);
  };
  SetTimer(nullptr, 0, 300, DuringThePause::Run);
  form_->Click(form_->CycleButton(1));  // 1 s of pause, a read, 2 s of pause, a read
  win::PumpMessages(true);
  DuringThePause::step = nullptr;
  EXPECT_EQ(duringThePause, L"") << "the keys waited";
  EXPECT_EQ(TextOf(field), L"Fans");
  EXPECT_EQ(form_->EdtScriptDesc2.Text(), "Fans");
}

}  // namespace
}  // namespace zvk
