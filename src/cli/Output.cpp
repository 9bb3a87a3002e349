/*
 * Writes one controller's status to a stream, as a single line of JSON or as text with a line per
 * outlet. PrintStatus chooses between the two; the JSON form holds all outlets, whatever outlet
 * list was passed. Names are converted from code page 1252 to UTF-8 in both forms, and the text
 * form also escapes control characters, so that a name cannot disturb the terminal.
 */
#include "cli/Output.h"

#include <algorithm>
#include <iomanip>
#include <nlohmann/json.hpp>
#include <ostream>

#include "link/CodePage.h"
#include "status/ModelTable.h"

namespace zvk {
namespace {

constexpr std::size_t kNameColumn = 28;

void PrintJson(const ControllerStatus& status, std::ostream& out) {
  nlohmann::ordered_json outlets = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < status.reading.outlets.size(); ++i) {
    const OutletStatus& o = status.reading.outlets[i];
    outlets.push_back(
        {{"outlet", i + 1}, {"name", Cp1252ToUtf8(o.name)}, {"on", o.on}, {"locked", o.locked}});
  }
  out << nlohmann::ordered_json{{"controller", Cp1252ToUtf8(status.reading.controllerName)},
                                {"model", ModelLabel(status.type)},
                                {"type", status.type},
                                {"outlets", outlets}}
             .dump()
      << "\n";
}

void PrintOutlet(int outlet, const OutletStatus& o, std::ostream& out) {
  const std::string name = EscapeControls(Cp1252ToUtf8(o.name));
  // Pads by characters, not bytes. A name of 9 gets 19 spaces; one of 27 or more still gets one,
  // since the subtraction stops at 27.
  out << std::setw(2) << outlet << "  " << name
      << std::string(kNameColumn - std::min(kNameColumn - 1, Utf8Length(name)), ' ');
  if (o.locked) {
    out << (o.on ? "on     locked" : "off    locked");
  } else {
    out << (o.on ? "on" : "off");
  }
  out << "\n";
}

}  // namespace

void PrintStatus(const ControllerStatus& status, bool json, std::ostream& out,
                 const std::vector<int>& outlets) {
  if (json) return PrintJson(status, out);
  if (outlets.empty()) {
    const std::string controller = EscapeControls(Cp1252ToUtf8(status.reading.controllerName));
    out << (controller.empty() ? "(no name)" : controller) << ": " << ModelLabel(status.type)
        << "\n";
  }
  // Reads indexes 0 to 7, so the reading must hold eight outlets.
  for (int n = 1; n <= 8; ++n) {
    const bool wanted =
        outlets.empty() || std::find(outlets.begin(), outlets.end(), n) != outlets.end();
    if (wanted) PrintOutlet(n, status.reading.outlets[static_cast<std::size_t>(n - 1)], out);
  }
}

}  // namespace zvk
