#pragma once

#include <ostream>

#include "cli/Cli.h"
#include "cli/Options.h"

namespace zvk {

/// zvk watch status|test NAME|reset NAME: asks the zvkd that serves the controllers file, at its
/// [serve] listen address (over TLS where it has a certificate, with a user of its basic_auth:
/// $ZVKD_USER, else its only user; $ZVKD_PASSWORD, else asked for at the terminal). Returns the
/// exit status; throws ControlError with a sentence for what went wrong.
int RunWatchCommand(const Invocation& invocation, const CliEnvironment& environment,
                    std::ostream& out, std::ostream& err);

}  // namespace zvk
