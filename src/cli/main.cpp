#include <iostream>

#include "cli/Cli.h"

int main(int argc, char** argv) {
  return zvk::RunCli({argv + 1, argv + argc}, std::cin, std::cout, std::cerr);
}
