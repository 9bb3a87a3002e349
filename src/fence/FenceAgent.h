#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>

#include "control/Interrupt.h"
#include "control/Request.h"
#include "fence/FenceParameters.h"
#include "settings/SettingsStore.h"

namespace zvk {

/// What the fence agent needs of its surroundings.
struct FenceEnvironment {
  /// Makes the waits of delay and power_wait instead of the loop, where an interruption ends
  /// them early; tests record them here.
  std::function<void(std::chrono::milliseconds)> pause;
  /// Named controllers' passwords (the controller parameter).
  SecretStore* secrets = nullptr;
  /// Where named controllers are described.
  std::filesystem::path controllersFile;
  /// What SIGTERM and SIGINT do: a reboot switches back on before it ends; by default nothing
  /// (they end the process).
  Interrupt interrupt;
  /// Runs passwd_script and gives its first line within the time given; throws
  /// std::runtime_error when it fails.
  std::function<std::string(const std::string& script, std::chrono::milliseconds limit)>
      runPasswordScript;
};

/// Answers one fencing action with the cluster's conventions: "Success: ..." or the answer on
/// `out`, "Failed: ..." on `err`. Returns the exit status: 0 success, 1 failure (also of the
/// parameters), 2 when status found the outlets off. The password never appears in what it
/// prints.
int RunFence(const FenceValues& values, std::ostream& out, std::ostream& err,
             const FenceEnvironment& environment);

/// The agent's description for the fencing daemon: every parameter and every action, as XML.
std::string FenceMetadata();

/// What --help prints: how the agent is called and every parameter with its options.
std::string FenceUsage();

/// The most standard input may hold: the fencing daemon's parameters take a few hundred bytes.
inline constexpr std::size_t kMaxFenceInput = 16384;

/// Standard input whole, as the fencing daemon writes it and then closes it: at most
/// kMaxFenceInput bytes, ended within `limit` (a terminal, where a person types, has no limit).
/// Throws std::runtime_error with a sentence.
std::string ReadFenceStandardInput(int fd, std::chrono::milliseconds limit);

/// The first line a shell command prints, as passwd_script is run: the command must print it,
/// at most kMaxPasswordLine bytes, and end within `limit`, or it is killed (with everything it
/// started) and its failure thrown as std::runtime_error. What follows the first line is never
/// read; a command that dies of the pipe closed after it counts as ended.
std::string RunPasswordScript(const std::string& script, std::chrono::milliseconds limit);

}  // namespace zvk
