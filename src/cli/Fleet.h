#pragma once

#include <iosfwd>
#include <optional>
#include <vector>

#include "cli/Cli.h"
#include "cli/Options.h"
#include "fleet/Fleet.h"

namespace zvk {

/// A run over named controllers: who, and the audit_log the controllers file names.
struct FleetRun {
  std::vector<FleetMember> members;
  std::string auditLog;
};

/// The controllers of the controllers file a run names, with -c or in its outlet argument;
/// nullopt when it names none (zvk then works on one controller as it always has). Throws
/// ControlError (Usage) for a file that cannot be used or a name it does not hold.
std::optional<FleetRun> FleetMembers(const Invocation& invocation,
                                     const CliEnvironment& environment);

/// Runs the command on every member and prints the outcomes, each line of a person's output
/// prefixed with the controller's name, or one JSON document {"results": [...]}. Returns the exit
/// status: 0 when every controller succeeded, else the highest of theirs.
int RunFleet(const Invocation& invocation, const FleetRun& fleet, const CliEnvironment& environment,
             std::istream& in, std::ostream& out, std::ostream& err);

/// The commands about the controllers file itself: controllers, login, logout. Returns the exit
/// status; throws ControlError.
/// The controllers file the options name (or the default one), read. Throws ControlError (Usage)
/// saying what is wrong with it.
ControllersFile ChosenControllersFile(const GlobalOptions& options);

int RunFileCommand(const Invocation& invocation, const CliEnvironment& environment,
                   std::istream& in, std::ostream& out);

}  // namespace zvk
