// The window of Windows' own controls, real under wine: every native control shows what its
// Control holds, clicks and keys reach the form, a question box is answered by the test. With
// ZVK_SCREENSHOT set, the window after Get Status is saved there as a bitmap.
#include <gtest/gtest.h>
// windows.h first: the other Windows headers build on it.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <atomic>
#include <cstdlib>
#include <fstream>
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
    if (!control->autoSize) {
      EXPECT_EQ(place.right - place.left, design.right - design.left);
    }
  }
  EXPECT_EQ(SendMessageW(Native(form_->CbxInvertState), BM_GETCHECK, 0, 0) == BST_CHECKED,
            form_->CbxInvertState.Checked());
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

// With the real message boxes: the test finds the question and answers No, which leaves the
// controller untouched.
TEST(WinWindowQuestionTest, NoToAResetLeavesTheControllerUntouched) {
  sim::SimServer sim({9, "admin", "secret", std::chrono::seconds(3)});
  sim.Start();
  CurlHttpClient http;
  win::WinUi ui;
  TForm1 form(ui, http, "C:\\zvk\\zvk-switcher.exe", {"-ZQN"});
  win::WinWindow window(form, false);
  ui.SetWindow(&window);
  window.Show(SW_SHOWNOACTIVATE);
  form.EdtURL.SetText("127.0.0.001");
  form.EdtPort.SetText(std::to_string(sim.Port()));
  form.EdtUser.SetText("admin");
  form.EdtPassword.SetText("secret");
  form.Click(form.BtnGetStatus);
  sim.ClearRequests();
  std::atomic<bool> answered = false;
  std::thread answer([&] {
    for (int i = 0; i < 300 && !answered; ++i) {
      Sleep(50);
      if (const HWND box = FindWindowW(L"#32770", nullptr)) {
        if (const HWND no = GetDlgItem(box, IDNO)) {
          PostMessageW(no, BM_CLICK, 0, 0);
          answered = true;
        }
      }
    }
  });
  SendMessageW(window.HandleOf(form.BtnResetNames), BM_CLICK, 0, 0);
  answer.join();
  EXPECT_TRUE(answered);
  for (const auto& request : sim.Requests()) EXPECT_NE(request.method, "POST") << request.target;
}

}  // namespace
}  // namespace zvk
