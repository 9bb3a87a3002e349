#pragma once

#include <string>
#include <string_view>

namespace zvk {

/// Who makes the controllers of the model table.
inline constexpr std::string_view kMakerName = "Halvorn, Inc.";

/// The model label of a controller type: "Unknown Controller Type" for 0 and for any number
/// outside 1 to 20.
std::string_view ModelLabel(int controllerType);

/// Whether the type is one of the relay models (13 to 15), for which on and off may be inverted.
bool IsRelayModel(int controllerType);

/// The commands that need an identified controller; the window enables their buttons, and zvk
/// runs them, only where the type offers them.
enum class ModelCommand { SwitchAll, ResetNames, ResetAll };

/// Why a controller of this type is not offered the command; empty when it is. Switching all
/// outlets and Reset Names need an identified model, Reset All also the query outlet links.
std::string WhyNotOffered(ModelCommand command, int controllerType);

}  // namespace zvk
