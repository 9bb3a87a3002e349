/*
 * Turns a controller type number into its label, its relay trait and the commands refused to it.
 * The label and relay lookups share ModelOf, which falls back to entry 0 of the table, while
 * WhyNotOffered tests the range itself because it must refuse type 0 as well.
 */
#include "status/ModelTable.h"

#include <array>

namespace zvk {
namespace {

struct Model {
  std::string_view label;
  bool relay;
};

constexpr std::string_view kUnknown = "Unknown Controller Type";

// Indexed by controller type.
constexpr std::array<Model, 21> kModels = {{
    {kUnknown, false},
    {"Kestrel Switch Unit", false},
    {"Larkspur Switch", false},
    {"Larkspur Switch II", false},
    {"Larkspur Switch III", false},
    {"Kestrel Switch Unit II", false},
    {"Tamsin Rack Unit", false},
    {"Marlow Switch", false},
    {"Kestrel Switch Unit III", false},
    {"Larkspur Switch IV", false},
    {"Larkspur Switch V", false},
    {"Larkspur Switch VI", false},
    {"Larkspur Switch VII", false},
    {"Brannock Relay", true},
    {"Brannock Relay II", true},
    {"Brannock Relay III", true},
    {"Sorrel Unit", false},
    {"Wicker Injector 15", false},
    {"Wicker Injector 24", false},
    {"Wicker Injector 24 V2", false},
    {"Wicker Injector 48", false},
}};

// The sign is tested before the cast, since -1 as a size_t would be a huge index. Both -1 and 21
// give entry 0.
const Model& ModelOf(int controllerType) {
  if (controllerType < 0 || controllerType >= static_cast<int>(kModels.size())) return kModels[0];
  return kModels[static_cast<std::size_t>(controllerType)];
}

}  // namespace

std::string_view ModelLabel(int controllerType) { return ModelOf(controllerType).label; }

bool IsRelayModel(int controllerType) { return ModelOf(controllerType).relay; }

std::string WhyNotOffered(ModelCommand command, int controllerType) {
  const std::string what = command == ModelCommand::SwitchAll    ? "Switching all outlets at once"
                           : command == ModelCommand::ResetNames ? "Reset Names"
                                                                 : "Reset All";
  // This test comes first, so an unknown type gets the same reason for all three commands.
  if (controllerType <= 0 || controllerType >= static_cast<int>(kModels.size())) {
    return what + " needs an identified controller, and this controller's model is unknown.";
  }
  // Type 1 is refused this one command; for the other two it falls through to the empty answer.
  if (command == ModelCommand::ResetAll && controllerType == 1) {
    return "Reset All is not offered for the " + std::string(ModelLabel(1)) +
           ", which speaks the older outlet links.";
  }
  return "";
}

}  // namespace zvk
