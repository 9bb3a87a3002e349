#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "serve/Readings.h"

namespace zvk::serve::web {

/// What the page shows: every controller as the last poll left it, and the file's groups.
struct FleetView {
  std::vector<ControllerReading> controllers;  ///< by name
  std::map<std::string, std::vector<std::string>> groups;
  std::uint64_t version = 0;  ///< grows with every change the page shows
};

/// Who looks: the buttons only for someone who may switch.
struct Visitor {
  std::string user;  ///< empty where zvkd has no users (nobody signs in, nobody switches)
  bool mayswitch = false;
  std::string token;  ///< the session's, for state-changing requests
};

/// The fleet page, whole: it reads without its script, which adds the live updates and the
/// buttons' confirmations.
std::string FleetPage(const FleetView& view, const Visitor& visitor);
/// The sign-in form, with a sentence above it where there is one.
std::string LoginPage(const std::string& message);
/// The state as JSON: every controller in the shape of zvk --json's results ("controller" the
/// name in the file, "ok", "controllerName", "model", "type", "outlets", "error"), with
/// "lastRead" and "switchesAll"; the groups; the version.
std::string StateJson(const FleetView& view);

}  // namespace zvk::serve::web
