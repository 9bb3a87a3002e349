#pragma once

#include <optional>
#include <variant>

#include "control/ControllerStatus.h"
#include "control/Failure.h"
#include "control/Reset.h"
#include "control/Script.h"
#include "control/Switching.h"

namespace zvk {

/// What one command did on one controller.
using Result = std::variant<ControllerStatus, SwitchResult, ScriptResult, ResetResult>;

/// The failure a result carries (a wait that ran out, failed posts); nullopt when it succeeded.
std::optional<ControlError> FailureOf(const Result& result);

}  // namespace zvk
