#include <unistd.h>

#include <iostream>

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
  return zvk::RunCli({argv + 1, argv + argc}, std::cin, std::cout, std::cerr, environment);
}
