// zvk: the command line. What it reads and keeps lives where the window keeps it: a settings
// file and the desktop's secret store on Linux, the registry with Windows' data protection on
// Windows.
#include <iostream>
#include <memory>

#include "cli/Cli.h"
#include "platform/Process.h"

#ifdef _WIN32
#include <io.h>

#include <cstdio>

#include "settings/DpapiSecretStore.h"
#include "settings/RegistrySettingsStore.h"
#else
#include <fcntl.h>
#include <unistd.h>

#include "settings/JsonSettingsStore.h"
#include "settings/LibsecretStore.h"
#endif

int main(int argc, char** argv) {
  zvk::ProtectFromMemoryDumps();
  zvk::CliEnvironment environment;
#ifdef _WIN32
  const bool terminal = _isatty(_fileno(stdin)) != 0;
  environment.interactive = terminal && _isatty(_fileno(stderr)) != 0;
  zvk::RegistrySettingsStore settings;
  zvk::DpapiSecretStore secrets;
  zvk::ConsoleTerminal console;
  if (terminal) environment.terminal = &console;
#else
  environment.interactive = isatty(STDIN_FILENO) && isatty(STDERR_FILENO);
  zvk::JsonSettingsStore settings;
  zvk::LibsecretStore secrets;
  // A password is asked for on the terminal itself, never echoed.
  std::unique_ptr<zvk::TtyTerminal> tty;
  const int ttyFd = isatty(STDIN_FILENO) ? open("/dev/tty", O_RDWR | O_CLOEXEC) : -1;
  if (ttyFd >= 0) {
    tty = std::make_unique<zvk::TtyTerminal>(ttyFd, ttyFd);
    environment.terminal = tty.get();
  }
#endif
  environment.settings = &settings;
  environment.secrets = &secrets;
  // Ctrl-C and SIGTERM: a command says what they cut short, and a cycle switches back on first.
  environment.interrupt = zvk::Interrupt(true);
  const int status =
      zvk::RunCli({argv + 1, argv + argc}, std::cin, std::cout, std::cerr, environment);
#ifndef _WIN32
  if (ttyFd >= 0) close(ttyFd);
#endif
  return status;
}
