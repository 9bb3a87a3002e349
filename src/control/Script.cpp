/*
 * Checks a script line number, pads it to three digits and requests its path; a dry run returns
 * that request unsent.
 */
#include "control/Script.h"

#include "control/Failure.h"
#include "scripts/ScriptUrls.h"

namespace zvk {

Task<ScriptResult> RunScript(AsyncLink& link, const Connection& connection, std::string line,
                             bool dryRun) {
  // Testing the length first keeps the padding count 3 - line.size() below from wrapping: "7"
  // becomes "007", while "0007" is refused.
  const int number = line.size() <= 3 ? ScriptLineNumber(line) : -1;
  if (line.empty() || line.find_first_not_of("0123456789") != std::string::npos || number < 0 ||
      number > kHighestScriptLine) {
    throw ControlError(FailureKind::Usage, "Value must be 000 to 127");
  }
  ScriptResult result;
  result.line = std::string(3 - line.size(), '0') + line;
  result.request = {"GET", ScriptPath(result.line), ""};
  result.dryRun = dryRun;
  if (dryRun) co_return result;
  connection.SetUp(link.Settings());
  try {
    co_await link.Get(connection.Url(result.request.path, false));
  } catch (const HttpError& e) {
    throw FromHttpError(e);
  }
  link.Disconnect();
  co_return result;
}

}  // namespace zvk
