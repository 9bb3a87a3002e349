#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "control/Switching.h"

namespace zvk::serve::web {

/// A switch the page (or a script) asks for: {"controller": NAME, "outlets": "3" | "1-4" | a
/// group, "action": "on" | "off" | "cycle"}; the controller may be left out where the outlets
/// name it ("rack1:3") or are a group.
struct SwitchOrder {
  std::string controller;
  std::string outlets;
  OutletAction action = OutletAction::On;
};

/// Reads the body of POST /api/v1/switch. Throws std::invalid_argument with a sentence.
SwitchOrder ReadSwitchOrder(std::string_view body);

/// The user and password of the sign-in form's body (form-urlencoded); nullopt where either is
/// missing or the user holds a colon (it could not be told from the password).
struct SignIn {
  std::string user;
  std::string password;
};
std::optional<SignIn> ReadSignIn(std::string_view body);

}  // namespace zvk::serve::web
