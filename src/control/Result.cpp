/*
 * Looks at which type a result holds; a plain status or a script result carries no failure.
 */
#include "control/Result.h"

namespace zvk {

std::optional<ControlError> FailureOf(const Result& result) {
  if (const auto* switched = std::get_if<SwitchResult>(&result)) return switched->failure;
  if (const auto* reset = std::get_if<ResetResult>(&result)) return reset->failure;
  return std::nullopt;
}

}  // namespace zvk
