/*
 * Builds the fleet page, the sign-in page and the state's JSON as strings, keeping nothing between
 * calls. FleetPage writes the head, then a card for each controller in the view's order, then the
 * groups; StateJson walks the same controllers, and both use SwitchesAll to tell whether all
 * outlets can be switched at once. Names and messages are escaped where they enter markup, so the
 * helpers differ in whether they expect raw or finished text.
 */
#include "serve/web/Page.h"

#include <ctime>
#include <nlohmann/json.hpp>

#include "link/CodePage.h"
#include "status/ModelTable.h"

namespace zvk::serve::web {
namespace {

using Json = nlohmann::ordered_json;

// Writes UTC in whole seconds: the epoch gives "1970-01-01T00:00:00Z", whose 20 characters and
// terminator fit the buffer. gmtime_r fills the local struct, so threads share no result.
std::string Iso(std::chrono::system_clock::time_point time) {
  const std::time_t t = std::chrono::system_clock::to_time_t(time);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// An empty answer from WhyNotOffered means the model has the command. A controller that is down
// gives false before its type is looked at.
bool SwitchesAll(const ControllerReading& r) {
  return r.up && WhyNotOffered(ModelCommand::SwitchAll, r.type).empty();
}

// Indexes start at 0 and outlet numbers at 1: a nameless outlet at index 2 is "Outlet 3". The
// result is raw text, for the caller to escape.
std::string OutletName(const OutletStatus& outlet, std::size_t index) {
  return outlet.name.empty() ? "Outlet " + std::to_string(index + 1) : outlet.name;
}

std::string StateWord(const OutletStatus& outlet) {
  return std::string(outlet.on ? "on" : "off") + (outlet.locked ? ", locked" : "");
}

// Only `what` is escaped here, so it must come raw or it would be escaped twice. `data` goes in as
// it stands: finished attributes whose values the caller has already escaped.
std::string Button(const std::string& action, const std::string& label, const std::string& what,
                   const std::string& data) {
  return "<button type=\"button\" data-action=\"" + action + "\" " + data + " aria-label=\"" +
         EscapeMarkup(what) + "\">" + label + "</button>";
}

std::string Card(const ControllerReading& r, const Visitor& visitor) {
  const std::string name = EscapeMarkup(r.name);
  std::string html = "<section class=\"card" + std::string(r.up ? "" : " down") +
                     "\" data-controller=\"" + name + "\" aria-labelledby=\"h-" + name +
                     "\">\n<h2 id=\"h-" + name + "\">" + name + "</h2>\n<p class=\"meta\">";
  // Tested before `up`, so that a controller not polled yet is not reported as one that does not
  // answer.
  if (!r.read) {
    html += "Not read yet.";
  } else if (r.up) {
    html += EscapeMarkup(std::string(ModelLabel(r.type))) +
            " &middot; answered at <time datetime=\"" + Iso(r.time) + "\">" + Iso(r.time) +
            "</time>";
  } else {
    html += "<strong>Does not answer:</strong> " + EscapeMarkup(r.failure) +
            " &middot; last tried at <time datetime=\"" + Iso(r.time) + "\">" + Iso(r.time) +
            "</time>";
  }
  html += "</p>\n<p class=\"outcome\" role=\"status\"></p>\n";
  if (visitor.mayswitch && SwitchesAll(r)) {
    const std::string data = "data-controller=\"" + name + "\" data-outlets=\"all\"";
    html += "<p class=\"all\">" +
            Button("on", "All on", "All outlets of " + r.name + ", on", data) +
            Button("off", "All off", "All outlets of " + r.name + ", off", data) + "</p>\n";
  }
  // Without an answer there are no outlet states to show, so the card closes here without a table.
  if (!r.up) return html + "</section>\n";
  html +=
      "<table><thead><tr><th scope=\"col\">#</th><th scope=\"col\">Name</th><th "
      "scope=\"col\">State</th>" +
      std::string(visitor.mayswitch ? "<th scope=\"col\">Switch</th>" : "") +
      "</tr></thead><tbody>\n";
  for (std::size_t i = 0; i < r.outlets.size(); ++i) {
    const OutletStatus& o = r.outlets[i];
    const std::string n = std::to_string(i + 1);
    // Kept raw because Button escapes it, while the same name in `data` below is escaped on the
    // spot. Outlet 3 named "Lamp" gives "Outlet 3, Lamp".
    const std::string label = "Outlet " + n + ", " + OutletName(o, i);
    html += "<tr><td>" + n + "</td><td>" + EscapeMarkup(OutletName(o, i)) +
            "</td><td class=\"state " + (o.on ? "on" : "off") + "\">" + StateWord(o) + "</td>";
    if (visitor.mayswitch) {
      html += "<td><div class=\"buttons\">";
      // A locked outlet gets no buttons but keeps its cell, so the row still has the four columns
      // of the heading.
      if (!o.locked) {
        const std::string data = "data-controller=\"" + name + "\" data-outlets=\"" + n +
                                 "\" data-name=\"" + EscapeMarkup(OutletName(o, i)) + "\"";
        html += Button("on", "On", label + ", on", data) +
                Button("off", "Off", label + ", off", data) +
                Button("cycle", "Cycle", label + ", cycle", data);
      }
      html += "</div></td>";
    }
    html += "</tr>\n";
  }
  return html + "</tbody></table>\n</section>\n";
}

// One row for each group, with its members joined as "a, b"; without groups the section is left
// out whole.
std::string Groups(const FleetView& view, const Visitor& visitor) {
  if (view.groups.empty()) return "";
  std::string html =
      "<section class=\"card groups\" aria-labelledby=\"h-groups\">\n<h2 "
      "id=\"h-groups\">Groups</h2>\n"
      "<p class=\"outcome\" role=\"status\"></p>\n<table><tbody>\n";
  for (const auto& [group, members] : view.groups) {
    std::string list;
    for (const std::string& m : members) list += (list.empty() ? "" : ", ") + m;
    html +=
        "<tr><th scope=\"row\">" + EscapeMarkup(group) + "</th><td>" + EscapeMarkup(list) + "</td>";
    if (visitor.mayswitch) {
      // The group's name also stands as data-outlets, since a switch order may name a group where
      // it would otherwise give outlet numbers.
      const std::string data = "data-group=\"" + EscapeMarkup(group) + "\" data-outlets=\"" +
                               EscapeMarkup(group) + "\" data-members=\"" + EscapeMarkup(list) +
                               "\"";
      const std::string label = "Group " + group;
      html += "<td><div class=\"buttons\">" + Button("on", "On", label + ", on", data) +
              Button("off", "Off", label + ", off", data) +
              Button("cycle", "Cycle", label + ", cycle", data) + "</div></td>";
    }
    html += "</tr>\n";
  }
  return html + "</tbody></table>\n</section>\n";
}

// Title and token are written unescaped, so callers must pass text that needs no escaping. An
// empty token leaves out its meta element, as on the sign-in page, where no session exists yet.
std::string Head(const std::string& title, const std::string& token) {
  return "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<meta name=\"color-scheme\" content=\"light dark\">\n" +
         (token.empty() ? "" : "<meta name=\"zvk-token\" content=\"" + token + "\">\n") +
         "<title>" + title +
         "</title>\n<link rel=\"stylesheet\" href=\"/static/app.css\">\n"
         "<script src=\"/static/app.js\" defer></script>\n</head>\n";
}

}  // namespace

std::string FleetPage(const FleetView& view, const Visitor& visitor) {
  std::string html = Head("Power controllers", visitor.token);
  html += "<body data-version=\"" + std::to_string(view.version) + "\" data-switch=\"" +
          (visitor.mayswitch ? "1" : "0") +
          "\">\n<header>\n<h1>Power controllers</h1>\n"
          "<p id=\"live\" role=\"status\">As read when the page was made.</p>\n";
  // A plain form with the token in a hidden field, so signing out works without the script.
  if (!visitor.user.empty()) {
    html +=
        "<form method=\"post\" action=\"/logout\"><input type=\"hidden\" name=\"token\" "
        "value=\"" +
        visitor.token + "\"><button type=\"submit\">Sign out " + EscapeMarkup(visitor.user) +
        "</button></form>\n";
  }
  html += "</header>\n<main id=\"fleet\">\n";
  // Only for someone signed in: where zvkd has no users, nobody could sign in as another to
  // switch.
  if (!visitor.mayswitch && !visitor.user.empty()) {
    html +=
        "<p class=\"note\">You may look; switching takes a user who is not among the "
        "viewers.</p>\n";
  }
  for (const ControllerReading& r : view.controllers) html += Card(r, visitor);
  html += Groups(view, visitor);
  return html + "</main>\n</body>\n</html>\n";
}

std::string LoginPage(const std::string& message) {
  std::string html = Head("Sign in: power controllers", "");
  html += "<body class=\"login\">\n<main>\n<h1>Power controllers</h1>\n";
  if (!message.empty())
    html += "<p class=\"error\" role=\"alert\">" + EscapeMarkup(message) + "</p>\n";
  html +=
      "<form method=\"post\" action=\"/login\">\n"
      "<label for=\"user\">User</label>\n"
      "<input id=\"user\" name=\"user\" autocomplete=\"username\" required autofocus>\n"
      "<label for=\"password\">Password</label>\n"
      "<input id=\"password\" name=\"password\" type=\"password\" "
      "autocomplete=\"current-password\" required>\n"
      "<button type=\"submit\">Sign in</button>\n</form>\n</main>\n</body>\n</html>\n";
  return html;
}

// Each controller takes one of three shapes: up, with its model and outlets; read but down, with
// "error"; not read yet, with neither and a null "lastRead". The ordered JSON type keeps the keys
// in the order they are added here.
std::string StateJson(const FleetView& view) {
  Json controllers = Json::array();
  for (const ControllerReading& r : view.controllers) {
    Json c = {{"controller", r.name}, {"ok", r.up}};
    if (r.up) {
      Json outlets = Json::array();
      for (std::size_t i = 0; i < r.outlets.size(); ++i) {
        // Numbers start at 1 as on the page, but a nameless outlet keeps its empty name here
        // instead of "Outlet 3".
        outlets.push_back({{"outlet", i + 1},
                           {"name", r.outlets[i].name},
                           {"on", r.outlets[i].on},
                           {"locked", r.outlets[i].locked}});
      }
      c["controllerName"] = r.controllerName;
      c["model"] = std::string(ModelLabel(r.type));
      c["type"] = r.type;
      c["outlets"] = outlets;
    } else if (r.read) {
      c["error"] = {{"kind", "network"}, {"message", r.failure}};
    }
    c["lastRead"] = r.read ? Json(Iso(r.time)) : Json(nullptr);
    c["switchesAll"] = SwitchesAll(r);
    controllers.push_back(c);
  }
  // Bytes that are not valid UTF-8, as a device's name may hold, are replaced; with the default
  // handler dump would throw and the whole answer would be lost.
  return Json{{"version", view.version}, {"controllers", controllers}, {"groups", view.groups}}
             .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
         "\n";
}

}  // namespace zvk::serve::web
