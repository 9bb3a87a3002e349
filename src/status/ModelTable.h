#pragma once

#include <string_view>

namespace zvk {

/// The model label of a controller type: "Unknown Controller Type" for 0 and for any number
/// outside 1 to 20.
std::string_view ModelLabel(int controllerType);

/// Whether the type is one of the relay models (13 to 15), for which on and off may be inverted.
bool IsRelayModel(int controllerType);

}  // namespace zvk
