// zvk-switcher.exe: the window made of Windows' own controls. --demo runs it on a simulated
// controller inside the program.
// windows.h first: the other Windows headers build on it.
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
// clang-format on

#include <memory>
#include <string>
#include <vector>

#include "DemoController.h"
#include "ZvkVersion.h"
#include "link/CurlHttpClient.h"
#include "platform/Process.h"
#include "platform/WindowsText.h"
#include "settings/DpapiSecretStore.h"
#include "settings/RegistrySettingsStore.h"
#include "win/WinUi.h"
#include "win/WinWindow.h"

namespace {

constexpr const char* kUsage =
    "Usage: zvk-switcher [--demo] [-ZQN] [--help] [--version]\n\n"
    "The window of ZVK Switcher: status, switching, cycling and scripts of a network power "
    "controller with eight outlets.\n\n"
    "--demo\tRun on a simulated controller inside the program; the settings are neither read "
    "nor written.\n"
    "-ZQN, /zqn\tThe administrative mode, with Reset Names and Reset All.\n"
    "--help\tShow this.\n"
    "--version\tShow the version.\n"
    "Any other argument is ignored.\n\n"
    "What is typed into the window is saved in the registry when it closes, under "
    "HKEY_CURRENT_USER; the password protected by Windows for this user.";

void Say(const std::string& text, UINT icon) {
  MessageBoxW(nullptr, zvk::Widen(text).c_str(), zvk::Widen(zvk::kApplicationTitle).c_str(),
              MB_OK | icon);
}

std::vector<std::string> Arguments() {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(zvk::Narrow(wide[i]));
  LocalFree(wide);
  return arguments;
}

std::wstring ProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

int Run(const std::vector<std::string>& arguments, int show) {
  bool demo = false;
  for (const std::string& argument : arguments) {
    if (argument == "--help" || argument == "-h" || argument == "/?") {
      Say(kUsage, MB_ICONINFORMATION);
      return 0;
    }
    if (argument == "--version") {
      Say(std::string("zvk-switcher ") + kZvkVersion, MB_ICONINFORMATION);
      return 0;
    }
    // Any other word is simply not one of the program's: the window opens without it.
    demo = demo || argument == "--demo";
  }
  zvk::ProtectFromMemoryDumps();
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);

  zvk::CurlHttpClient http;
  // A request waits with the window painting and its clicks handled (commands are refused while
  // one runs).
  http.SetKeepResponsive([] { zvk::win::PumpMessages(true); });
  zvk::win::WinUi ui;
  zvk::RegistrySettingsStore settings;
  zvk::DpapiSecretStore secrets;
  zvk::TForm1 form(ui, http, zvk::Narrow(ProgramPath()), arguments, demo ? nullptr : &settings,
                   demo ? nullptr : &secrets);
  zvk::win::WinWindow window(form, demo);
  ui.SetWindow(&window);
  window.isBusy = [&ui] { return ui.Busy(); };
  window.onClose = [&ui] { ui.SetClosing(); };
  std::unique_ptr<zvk::sim::SimServer> simulated;
  if (demo) simulated = zvk::sim::StartDemoController(form);
  window.onStart = [&form, demo] {
    form.DeferredStart();
    if (demo && form.ControllerType == 0) form.Click(form.BtnGetStatus);
  };
  window.Show(show);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (!window.Navigate(message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return 0;
}

}  // namespace

// An error that reaches this far is shown in the program's error box; the program then ends as
// it always does, with 0.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
  try {
    return Run(Arguments(), show);
  } catch (const std::exception& e) {
    Say(e.what(), MB_ICONERROR);
  } catch (...) {
    Say("", MB_ICONERROR);
  }
  return 0;
}
