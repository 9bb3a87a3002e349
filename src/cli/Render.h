#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "control/Result.h"

namespace zvk {

/// The result as zvk's JSON document: the status document for a status read (and inside every
/// document that reads one), the switch, script and reset documents with what was sent, and an
/// "error" member when the result carries a failure.
nlohmann::ordered_json ToJson(const Result& result);

/// The document of a failure with no result: {"error": {"kind": ..., "message": ...}}.
nlohmann::ordered_json ErrorDocument(const ControlError& error);

/// The lines a person reads on standard output, control characters escaped; `connection` gives
/// the full address of a dry run's requests.
/// One controller's outcome among several, as zvk --json lists them under "results":
/// "controller" the name in the controllers file, "ok", the result's document (the name the
/// controller gives itself as "controllerName"), or "error" where there is no result.
nlohmann::ordered_json NamedResultJson(const std::string& name, const std::optional<Result>& result,
                                       const std::optional<ControlError>& failure);

std::vector<std::string> HumanLines(const Result& result, const Connection& connection);

/// "zvk: " and the failure, control characters escaped: the one line on standard error.
std::string ErrorLine(const std::string& message);

}  // namespace zvk
