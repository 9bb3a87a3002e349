/*
 * Turns the bodies of a switch request and of the sign-in form into structs, checking their form
 * but not whether the controller, outlets or user exist. A bad order throws with a sentence for
 * the sender; a bad sign-in gives nullopt.
 */
#include "serve/web/Requests.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "link/FormEncoding.h"

namespace zvk::serve::web {

SwitchOrder ReadSwitchOrder(std::string_view body) {
  const std::string usage =
      "Send {\"controller\": NAME, \"outlets\": \"3\", \"action\": \"on\" | \"off\" | "
      "\"cycle\"}.";
  nlohmann::json order;
  try {
    order = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception&) {
    throw std::invalid_argument("The body is not JSON. " + usage);
  }
  if (!order.is_object()) throw std::invalid_argument(usage);
  // A missing key and a value that is not a string both read as "", so "outlets": 3 without quotes
  // is refused below like no outlets at all. An empty controller passes.
  const auto text = [&order](const char* key) {
    const auto found = order.find(key);
    return found != order.end() && found->is_string() ? found->get<std::string>() : "";
  };
  SwitchOrder result{text("controller"), text("outlets")};
  const std::string action = text("action");
  if (action == "on") {
    result.action = OutletAction::On;
  } else if (action == "off") {
    result.action = OutletAction::Off;
  } else if (action == "cycle") {
    result.action = OutletAction::Cycle;
  } else {
    throw std::invalid_argument(usage);
  }
  if (result.outlets.empty()) throw std::invalid_argument(usage);
  return result;
}

std::optional<SignIn> ReadSignIn(std::string_view body) {
  SignIn in{FormField(body, "user"), FormField(body, "password")};
  if (in.user.empty() || in.password.empty() || in.user.find(':') != std::string::npos) {
    return std::nullopt;
  }
  return in;
}

}  // namespace zvk::serve::web
