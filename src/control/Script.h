#pragma once

#include <string>

#include "control/Connection.h"
#include "control/Request.h"
#include "link/AsyncLink.h"

namespace zvk {

struct ScriptResult {
  std::string line;  ///< three digits, as sent
  Request request;
  bool dryRun = false;
};

/// Starts the controller's script at a line "000" to "127" (one to three digits, padded), as the
/// window's first script field allows. Throws ControlError: Usage for another line.
Task<ScriptResult> RunScript(AsyncLink& link, const Connection& connection, std::string line,
                             bool dryRun);

}  // namespace zvk
