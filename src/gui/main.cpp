// zvk-switcher: the one-window program. --demo runs it on an in-process simulated controller.
#ifndef _WIN32
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include "DemoController.h"
#include "MainWindow.h"
#include "QtUi.h"
#include "ZvkVersion.h"
#include "link/CurlEasy.h"
#include "link/CurlHttpClient.h"
#include "platform/Process.h"

#ifdef _WIN32
#include "settings/DpapiSecretStore.h"
#include "settings/RegistrySettingsStore.h"
#else
#include "settings/JsonSettingsStore.h"
#include "settings/LibsecretStore.h"
#endif

namespace {

// Where this system keeps the window's settings and its password.
#ifdef _WIN32
using SystemSettings = zvk::RegistrySettingsStore;
using SystemSecrets = zvk::DpapiSecretStore;
#else
using SystemSettings = zvk::JsonSettingsStore;
using SystemSecrets = zvk::LibsecretStore;
#endif

#ifdef _WIN32
// Windows ends a session by closing the windows, which saves the settings the normal way.
void CatchStopSignals() {}
void CloseOnStopSignals(MainWindow&, QtUi&) {}
#else
// A logout or `kill` closes the window the normal way, so its close handler saves the
// settings. The handler only writes a byte; the event loop does the rest.
int signalSockets[2] = {-1, -1};

void OnStopSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const auto written = write(signalSockets[0], &byte, 1);
}

void CatchStopSignals() {
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, signalSockets) != 0) return;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

void CloseOnStopSignals(MainWindow& window, QtUi& ui) {
  auto* stopSignal = new QSocketNotifier(signalSockets[1], QSocketNotifier::Read, &window);
  QObject::connect(stopSignal, &QSocketNotifier::activated, &window, [&window, &ui] {
    char byte = 0;
    [[maybe_unused]] const auto got = read(signalSockets[1], &byte, 1);
    ui.SetUnattended();  // a logout waits for nobody's click: a failed save goes to stderr
    window.close();
  });
}
#endif

// The icon the desktop shows, from its theme or the program's own: looked up, decoded and scaled
// (tens of milliseconds) once the first status is on screen, which needs none of it.
void SetWindowIcon() {
  QIcon icon;
  for (const int size : {48, 128, 256}) {
    icon.addFile(QString(":/icons/%1x%1/%2.png").arg(size).arg(ZVK_APP_ID), QSize(size, size));
  }
  QApplication::setWindowIcon(QIcon::fromTheme(ZVK_APP_ID, icon));
}

int Run(QApplication& app, const std::vector<std::string>& arguments) {
  const bool demo = std::find(arguments.begin(), arguments.end(), "--demo") != arguments.end();
  zvk::CurlHttpClient http;
  http.SetKeepResponsive([] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); });
  QtUi ui;
  // The demo neither reads nor writes the settings of the user's own controller.
  SystemSettings settings;
  SystemSecrets secrets;
  zvk::TForm1 form(ui, http, QCoreApplication::applicationFilePath().toStdString(), arguments,
                   demo ? nullptr : &settings, demo ? nullptr : &secrets);
  MainWindow window(form, demo);
  ui.SetWindow(&window);
  window.onClose = [&ui] { ui.SetClosing(); };

  CloseOnStopSignals(window, ui);

  std::unique_ptr<zvk::sim::SimServer> simulated;
  if (demo) simulated = zvk::sim::StartDemoController(form);

  window.show();
  // The deferred start runs once, from the event loop, after the window is on screen: the
  // settings, the password from the secret store, the first status read.
  QTimer::singleShot(0, &window, [&form, demo] {
    form.DeferredStart();
    if (demo && form.ControllerType == 0) form.Click(form.BtnGetStatus);
    if (std::getenv("ZVK_TRACE_START") != nullptr) {
      // For start-up benchmarks (bench/window.py): said once the first status is on screen.
      QCoreApplication::processEvents();
      std::cerr << "zvk-switcher: first status drawn" << std::endl;
    }
    SetWindowIcon();
  });
  app.exec();
  return 0;
}

constexpr const char* kUsage =
    "Usage: zvk-switcher [--demo] [-ZQN] [--help] [--version]\n"
    "The window of ZVK Switcher: status, switching, cycling and scripts of a network power\n"
    "controller with eight outlets.\n"
    "\n"
    "  --demo      run on a simulated controller inside the program; the settings are neither\n"
    "              read nor written\n"
    "  -ZQN, /zqn  the administrative mode, with Reset Names and Reset All\n"
    "  --help      print this and end\n"
    "  --version   print the version and end\n"
    "Any other argument is ignored.\n"
    "\n"
    "What is typed into the window is saved when it closes, in\n"
    "$XDG_CONFIG_HOME/Halvorn, Inc./ZVK Switcher.json (~/.config without XDG_CONFIG_HOME); digits\n"
    "in the program file's name pick another file. The password is kept in the desktop's secret\n"
    "store, never in that file.\n";

// What is answered before any window exists, and so needs no display: --help and --version.
// The exit status, or nullopt to open the window. Any other word opens the window as well: one
// the program does not take is only noted.
std::optional<int> AnsweredWithoutWindow(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (argument == "--version") {
      std::cout << "zvk-switcher " << kZvkVersion << "\n";
      return 0;
    }
  }
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument != "--demo" && !zvk::HasAdministrativeSwitch({argument})) {
      std::cerr << "zvk-switcher: '" << argument
                << "' is not an option of this program; the "
                   "window opens without it.\n";
    }
  }
  return std::nullopt;
}

// Without a display Qt would end the program with its own words about plugins; say it in the
// program's.
bool DisplayFound() {
#ifdef _WIN32
  return true;
#else
  const std::string platform = std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "";
  const bool onScreen =
      platform.empty() || platform.starts_with("xcb") || platform.starts_with("wayland");
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  return !onScreen || set("DISPLAY") || set("WAYLAND_DISPLAY");
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (const std::optional<int> answered = AnsweredWithoutWindow(argc, argv)) return *answered;
  if (!DisplayFound()) {
    std::cerr << "zvk-switcher: no display was found: set DISPLAY or WAYLAND_DISPLAY, or use zvk "
                 "on the command line.\n";
    return 2;
  }
  zvk::ProtectFromMemoryDumps();
  CatchStopSignals();
  // The first status read needs libcurl and its TLS library started (milliseconds of work):
  // they start beside the window's own start, and the read waits for them only if it must.
  const std::jthread startNetwork([] {
    try {
      zvk::InitCurlOnce();
    } catch (const zvk::HttpError&) {
      // the first request says so
    }
  });
  QApplication app(argc, argv);
  QApplication::setApplicationName(zvk::kApplicationTitle);
  // The desktop matches the window with its entry, and both show the same icon.
  QGuiApplication::setDesktopFileName(ZVK_APP_ID);
  try {
    return Run(app, {argv + 1, argv + argc});
  } catch (const std::exception& e) {
    NewMessageBox(nullptr, QMessageBox::Critical, QString::fromStdString(e.what()), QMessageBox::Ok)
        ->exec();
  }
  return 0;
}
