#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "control/Interrupt.h"
#include "control/Result.h"
#include "fleet/ControllersFile.h"
#include "link/AsyncLink.h"
#include "link/Loop.h"
#include "settings/SettingsStore.h"

namespace zvk {

/// The secret-store key under which named controllers' passwords are kept, each by its name
/// (on Windows a registry key below HKEY_CURRENT_USER, like the window's settings).
inline constexpr const char* kControllersSecretKey = "Software\\zvk\\Controllers";

/// The connection of a named controller, its password from password_env, password_file or the
/// secret store (by the controller's name), in that order. Throws ControlError (Usage) when its
/// address cannot be read or no password is found.
Connection ConnectionFor(const NamedController& controller, SecretStore* secrets,
                         std::chrono::milliseconds readTimeout);

/// One controller of a run over several, with the outlets it is asked about ("" where the
/// command takes none).
struct FleetMember {
  std::string name;
  Connection connection;
  std::string outlets;
};

/// What one controller gave: its result, or the failure that ended it before one.
struct FleetOutcome {
  std::string name;
  std::optional<Result> result;
  std::optional<ControlError> failure;

  /// The failure of the outcome, its own or its result's.
  std::optional<ControlError> Failure() const;
};

/// A command on one controller, as a task on the link that is that controller's alone.
using MemberCommand = std::function<Task<Result>(AsyncLink& link, const FleetMember& member)>;

/// Runs `command` on every member on the loop, at most `atOnce` controllers at a time, one
/// request at a time on each, each with its own link and time-outs, so a dead controller costs
/// only its own time-out. Outcomes in the order of `members`.
std::vector<FleetOutcome> RunOnEach(Loop& loop, const std::vector<FleetMember>& members,
                                    std::size_t atOnce, const MemberCommand& command);

/// What a cycle across controllers did, member by member, and what an interruption left.
struct CycleOutcome {
  std::vector<FleetOutcome> members;
  /// Set when an interruption cut the cycle short: what it left (every member back on, or the
  /// outlets that may be off).
  std::optional<ControlError> interruption;
};

/// Cycles the outlets of all members as one, as a server fed by several controllers needs: every
/// member reads its status (nothing is switched unless all can be planned), switches off, and is
/// read back until off; after `pause` every member switches on and is read back until on. A
/// member that does not go off within `wait` is reported, and all are still switched back on.
/// The first interruption skips the rest of the off half and the pause, and every member is
/// switched back on; a second stops at once. The pause and the interruptions are the loop's.
CycleOutcome CycleTogether(Loop& loop, const std::vector<FleetMember>& members, std::size_t atOnce,
                           std::chrono::milliseconds wait, std::chrono::milliseconds pause);

}  // namespace zvk
