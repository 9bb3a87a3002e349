#include <unistd.h>

#include <iostream>

#include "cli/Cli.h"

int main(int argc, char** argv) {
  zvk::CliEnvironment environment;
  environment.interactive = isatty(STDIN_FILENO) && isatty(STDERR_FILENO);
  return zvk::RunCli({argv + 1, argv + argc}, std::cin, std::cout, std::cerr, environment);
}
