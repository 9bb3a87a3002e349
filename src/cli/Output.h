#pragma once

#include <iosfwd>
#include <vector>

#include "cli/ControllerStatus.h"

namespace zvk {

/// The status as one JSON document, or as text: controller and model, then one line per outlet
/// (only `outlets`, 1-based, when given).
void PrintStatus(const ControllerStatus& status, bool json, std::ostream& out,
                 const std::vector<int>& outlets = {});

}  // namespace zvk
