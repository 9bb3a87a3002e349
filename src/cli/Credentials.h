#pragma once

#include <iosfwd>

#include "cli/Cli.h"
#include "cli/Options.h"
#include "control/Connection.h"

namespace zvk {

/// The controller and sign-in of a run. The address and port come from the options, else from
/// the controller the window saved; the window's user name and password only go to that same
/// controller. The password is the first of: --password-stdin, --password-file, $ZVK_PASSWORD,
/// the window's saved one, a prompt on the terminal. Throws ControlError (Usage) with a
/// sentence when something is missing or wrong. Warns on `err` about --insecure.
Connection ResolveConnection(const GlobalOptions& options, std::istream& in,
                             const CliEnvironment& environment, std::ostream& err);

/// Whether the window has saved a controller that zvk can reach.
bool HasSavedController(const CliEnvironment& environment);

}  // namespace zvk
