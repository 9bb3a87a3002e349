#pragma once

#include <string>

namespace zvk {

// The paths (with their queries) that switch and cycle outlets. Type 1 controllers take the
// older forms ("/outleton?3"); every other type, also 0 while none is identified, takes the
// query forms ("/outlet?3=ON").

/// Switches outlet 1 to 8 on or off.
std::string OutletPath(int controllerType, int outlet, bool on);

/// Switches all eight outlets on or off.
std::string AllOutletsPath(int controllerType, bool on);

/// Turns an outlet off and, after the controller's own delay, on again.
std::string CyclePath(int controllerType, int outlet);

/// Whether a click on a switch button showing `caption` asks for the outlet on: the caption is
/// the shown state, read through the invert choice, except by type 1, which ignores the choice.
bool SwitchTurnsOn(int controllerType, const std::string& caption, bool inverted);

}  // namespace zvk
