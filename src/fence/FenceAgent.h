#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>

#include "control/Request.h"
#include "fence/FenceParameters.h"
#include "settings/SettingsStore.h"

namespace zvk {

/// What the fence agent needs of its surroundings.
struct FenceEnvironment {
  /// The waits of delay and power_wait.
  Sleep sleep;
  /// Named controllers' passwords (the controller parameter).
  SecretStore* secrets = nullptr;
  /// Where named controllers are described.
  std::filesystem::path controllersFile;
  /// Runs passwd_script and gives its first line; throws std::runtime_error when it fails.
  std::function<std::string(const std::string& script)> runPasswordScript;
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

/// The first line a shell command prints, as passwd_script is run. Throws std::runtime_error.
std::string RunPasswordScript(const std::string& script);

}  // namespace zvk
