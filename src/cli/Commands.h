#pragma once

#include <iosfwd>

#include "audit/Audit.h"
#include "cli/Cli.h"
#include "cli/Options.h"
#include "control/Result.h"

namespace zvk {

/// The exit status of a failure of this kind: 2 usage, 3 refused, 1 any other.
int ExitStatus(FailureKind kind);

/// Asks before a reset (on `err`, answered on `in`); refuses where nobody can answer. Throws
/// ControlError: Usage without a person at the terminal, Refused for any answer but yes.
void ConfirmReset(const Invocation& invocation, const CliEnvironment& environment, std::istream& in,
                  std::ostream& err);

/// Whether the invocation changes a controller, and so leaves an audit record: a switch, a script
/// or a reset that is not a dry run.
bool ChangesController(const Invocation& invocation);

/// The audit record of the invocation's command on `controller`: the outlets it switched and
/// "ok", or why it did not go.
AuditRecord CommandRecord(const Invocation& invocation, const std::string& controller,
                          const Result* result, const std::optional<ControlError>& failure);

/// Runs the invocation's command on one controller; a reset tells `progress` how it goes.
/// Throws ControlError.
Task<Result> RunCommand(Invocation invocation, AsyncLink& link, const Connection& connection,
                        const CliEnvironment& environment, ResetProgress progress);

}  // namespace zvk
