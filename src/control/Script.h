#pragma once

#include <string>

#include "control/Connection.h"
#include "control/Request.h"

namespace zvk {

struct ScriptResult {
  std::string line;  ///< three digits, as sent
  Request request;
  bool dryRun = false;
};

/// Starts the controller's script at a line "000" to "127" (one to three digits, padded), as the
/// window's first script field allows. Throws ControlError: Usage for another line.
ScriptResult RunScript(HttpClient& client, const Connection& connection, const std::string& line,
                       bool dryRun);

}  // namespace zvk
