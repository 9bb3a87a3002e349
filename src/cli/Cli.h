#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "cli/Terminal.h"
#include "control/Interrupt.h"
#include "settings/SettingsStore.h"

namespace zvk {

/// What the command line needs of its surroundings besides its streams.
struct CliEnvironment {
  /// Whether a person answers at the terminal (reset asks them to confirm).
  bool interactive = false;
  /// Makes the fixed pauses of a command (between a reset's posts, a cycle's pause) instead of
  /// the loop, where an interruption ends them early; tests record them here.
  std::function<void(std::chrono::milliseconds)> pause;
  /// What Ctrl-C and SIGTERM do to a command; by default nothing (they end the process).
  Interrupt interrupt;
  /// Where the window keeps its settings: what the command line is not told comes from there.
  SettingsStore* settings = nullptr;
  SecretStore* secrets = nullptr;
  /// The terminal standard input comes from; nullptr when it is none. The password is asked for
  /// there, without echo.
  Terminal* terminal = nullptr;
};

/// The zvk command line: runs `arguments` (without the program name) and returns the exit
/// status: 0 done, 1 the controller or the network failed, 2 a usage error, 3 refused. Without
/// --json a failure is one line on `err`; with it, every outcome is one JSON document on `out`.
int RunCli(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out,
           std::ostream& err, const CliEnvironment& environment = {});

}  // namespace zvk
