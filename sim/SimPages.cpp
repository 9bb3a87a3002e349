#include "SimPages.h"

#include <array>
#include <cstdio>

namespace zvk::sim {
namespace {

// How a model shows itself. The program looks at the support page first, then at the register
// page; the models below use every route it knows, so a status read against the simulator
// exercises each of them.
struct Profile {
  const char* supportCode = nullptr;  // printed after "Hardware" on the support page
  int supportMemoryKiB = 64;          // printed after "memory" on the support page
  const char* versionCode = nullptr;  // printed after "Version</td>" on the register page
  int installedKiB = 0;               // non-zero: "J00" and the installed memory, register page
};

constexpr std::array<Profile, kHighestModel + 1> kProfiles = {{
    {},                          // 0: nothing to identify
    {},                          // 1: the older outlet links on the status page suffice
    {},                          // 2: never identified
    {nullptr, 64, nullptr, 16},  // 3: register page, "J00" with 16 KiB installed
    {"X00", 32},                 // 4: "X00" with 32 KiB
    {nullptr, 64, "XA1"},        // 5: register page, version "XA1"
    {"J03"},
    {"XA9"},
    {"XA2"},
    {"J05"},
    {"XA7"},
    {"XAA"},
    {"XAD"},      // 6 to 12
    {"J02", 16},  // 13: relay, 16 KiB
    {"J02", 32},  // 14: relay, 32 KiB
    {"XAC"},
    {"J01"},
    {"XA6"},
    {"XA8"},
    {"XAB"},
    {"XA5"},  // 15 to 20
}};

const Profile& ProfileOf(int model) {
  static const Profile kNone{};
  return model >= 0 && model <= kHighestModel ? kProfiles[static_cast<std::size_t>(model)] : kNone;
}

std::string Hex(unsigned byte) {
  char text[3];
  std::snprintf(text, sizeof text, "%02x", byte & 0xFFu);
  return text;
}

std::string OutletRow(int n, const SimOutlet& outlet, bool olderLinks) {
  const std::string number = std::to_string(n);
  std::string switchLink = olderLinks ? (outlet.on ? "outletoff?" : "outleton?") + number
                                      : "outlet?" + number + (outlet.on ? "=OFF" : "=ON");
  std::string cycleLink = olderLinks ? "outletgl?" + number : "outlet?" + number + "=CCL";
  std::string row = "<tr><td align=center>" + number + "</td><td>" + outlet.name + "</td><td>";
  row += outlet.on ? "<font color=green>ON</font>" : "<font color=red>OFF</font>";
  row += outlet.locked ? " (locked)" : "";
  row += "</td><td><a href=" + switchLink + ">Switch " + (outlet.on ? "OFF" : "ON") + "</a>";
  if (outlet.on) row += " <a href=" + cycleLink + ">Cycle</a>";
  return row + "</td></tr>\r\n";
}

}  // namespace

std::string StatusPage(const SimState& state) {
  unsigned on = 0;
  unsigned locked = 0;
  for (std::size_t i = 0; i < state.outlets.size(); ++i) {
    on |= state.outlets[i].on ? 1u << i : 0u;
    locked |= state.outlets[i].locked ? 1u << i : 0u;
  }
  std::string page = "<html>\r\n<head>\r\n<!-- state=" + Hex(on) + " lock=" + Hex(locked) +
                     " -->\r\n" +
                     "<title>Outlet Control</title>\r\n</head>\r\n<body>\r\n<table border=1>\r\n" +
                     "<tr><th colspan=4>Controller: " + state.controllerName + "</th></tr>\r\n" +
                     "<tr><td>#</td><td>Name</td><td>State</td><td>Action</td></tr>\r\n";
  const bool olderLinks = state.model == 1;
  for (std::size_t i = 0; i < state.outlets.size(); ++i) {
    page += OutletRow(static_cast<int>(i + 1), state.outlets[i], olderLinks);
  }
  page += "</table>\r\n<p><a href=" + std::string(olderLinks ? "outleton?a=" : "outlet?a=ON") +
          ">All outlets ON</a> <a href=" + (olderLinks ? "outletoff?a=" : "outlet?a=OFF") +
          ">All outlets OFF</a></p>\r\n";
  for (std::size_t i = 0; i < state.links.size(); ++i) {
    if (state.links[i].address.empty()) continue;
    page += "<p><a href=\"" + state.links[i].address + "\">" + state.links[i].description +
            "</a></p>\r\n";
  }
  return page + "</body>\r\n</html>\r\n";
}

std::string SupportPage(int model) {
  const Profile& profile = ProfileOf(model);
  std::string page =
      "<html>\r\n<head><title>Support</title></head>\r\n<body>\r\n<table>\r\n"
      "<tr><td>Serial number</td><td>SIM-0042</td></tr>\r\n";
  if (profile.supportCode != nullptr) {
    page += "<tr><td>Hardware</td><td>" + std::string(profile.supportCode) + "</td></tr>\r\n";
    page += "<tr><td>Flash memory</td><td>" + std::to_string(profile.supportMemoryKiB) +
            " KiB</td></tr>\r\n";
  }
  return page + "<tr><td>Firmware</td><td>1.7.2</td></tr>\r\n</table>\r\n</body>\r\n</html>\r\n";
}

std::string RegisterPage(int model) {
  const Profile& profile = ProfileOf(model);
  std::string page =
      "<html>\r\n<head><title>Registration</title></head>\r\n<body>\r\n<table>\r\n"
      "<tr><td>Version</td><td>" +
      std::string(profile.versionCode != nullptr ? profile.versionCode : "1.0.4") +
      "</td></tr>\r\n</table>\r\n";
  if (profile.installedKiB != 0) {
    // The board code sits well below the version, after the registration notes.
    page += "<p>";
    while (page.size() < 600) page += "Register this controller to receive firmware news. ";
    page += "</p>\r\n<table>\r\n<tr><td>Board</td><td>J00</td></tr>\r\n";
    page += "<tr><td>Installed memory</td><td>" + std::to_string(profile.installedKiB) +
            " KiB</td></tr>\r\n</table>\r\n";
  }
  return page + "</body>\r\n</html>\r\n";
}

}  // namespace zvk::sim
