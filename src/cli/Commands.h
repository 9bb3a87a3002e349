#pragma once

#include <iosfwd>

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

/// Runs the invocation's command on one controller; a reset tells `progress` how it goes.
/// Throws ControlError.
Task<Result> RunCommand(Invocation invocation, AsyncLink& link, const Connection& connection,
                        const CliEnvironment& environment, ResetProgress progress);

}  // namespace zvk
