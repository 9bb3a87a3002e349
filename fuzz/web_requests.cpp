// What a browser or a hostile client sends the fleet page (a switch's JSON, the sign-in form, a
// Cookie header), and what a controller's own text becomes on the page. However odd the input,
// it is read or refused with a sentence, and text from a controller never becomes markup.
#include <algorithm>
#include <cstdlib>

#include "FuzzInput.h"
#include "serve/web/Page.h"
#include "serve/web/Requests.h"
#include "serve/web/Sessions.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = zvk::fuzz::Parts(zvk::fuzz::Text(data, size), 4);
  try {
    const auto order = zvk::serve::web::ReadSwitchOrder(parts[0]);
    Check(!order.outlets.empty());
  } catch (const std::invalid_argument&) {
  }
  if (const auto in = zvk::serve::web::ReadSignIn(parts[1])) {
    Check(!in->user.empty() && in->user.find(':') == std::string::npos);
  }
  zvk::serve::web::CookieValue(parts[2], "zvk_session");

  // A controller whose names are the input, and one named "x": escaped, the input adds no
  // tag, attribute or quote to the page, so both pages hold as many of each.
  const auto page = [](const std::string& text) {
    zvk::serve::ControllerReading reading;
    reading.name = text;
    reading.read = true;
    reading.up = true;
    reading.controllerName = text;
    for (auto& outlet : reading.outlets) outlet.name = text;
    zvk::serve::web::FleetView view;
    view.controllers.push_back(reading);
    reading.up = false;
    reading.failure = text;
    view.controllers.push_back(reading);
    view.groups[text] = {text};
    zvk::serve::web::StateJson(view);
    return zvk::serve::web::FleetPage(view, {"alice", true, "token"});
  };
  const std::string odd = page(parts[3]);
  const std::string plain = page("x");
  for (const char markup : {'<', '>', '"', '\''}) {
    Check(std::count(odd.begin(), odd.end(), markup) ==
          std::count(plain.begin(), plain.end(), markup));
  }
  return 0;
}
