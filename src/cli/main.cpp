#include <fcntl.h>
#include <unistd.h>

#include <iostream>
#include <memory>

#include "cli/Cli.h"
#include "platform/Process.h"
#include "settings/JsonSettingsStore.h"
#include "settings/LibsecretStore.h"

int main(int argc, char** argv) {
  zvk::ProtectFromMemoryDumps();
  zvk::CliEnvironment environment;
  environment.interactive = isatty(STDIN_FILENO) && isatty(STDERR_FILENO);
  zvk::JsonSettingsStore settings;
  zvk::LibsecretStore secrets;
  environment.settings = &settings;
  environment.secrets = &secrets;
  // A password is asked for on the terminal itself, never echoed.
  std::unique_ptr<zvk::TtyTerminal> terminal;
  const int tty = isatty(STDIN_FILENO) ? open("/dev/tty", O_RDWR | O_CLOEXEC) : -1;
  if (tty >= 0) {
    terminal = std::make_unique<zvk::TtyTerminal>(tty, tty);
    environment.terminal = terminal.get();
  }
  const int status =
      zvk::RunCli({argv + 1, argv + argc}, std::cin, std::cout, std::cerr, environment);
  if (tty >= 0) close(tty);
  return status;
}
