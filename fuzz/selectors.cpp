// Outlet lists, controller selectors with bracket ranges, and outlet arguments through aliases
// and groups of a small controllers file.
#include <stdexcept>

#include "FuzzInput.h"
#include "fleet/Targets.h"
#include "outlets/OutletList.h"

namespace {

// Built on the first call and kept for the life of the process, so every input is tried against
// the same names.
const zvk::ControllersFile& Lab() {
  static const zvk::ControllersFile file = [] {
    zvk::ControllersFile f;
    f.path = "/etc/zvk/controllers.toml";
    for (const char* name : {"pdu1", "pdu2", "rack01", "rack02", "rack10"}) {
      f.controllers.push_back({name, "127.0.0.1"});
    }
    f.aliases["a"] = "rack01:3";
    // The alias "loop" stands for group "g", and "g" lists "loop" among its members, so following
    // the names goes round in a circle that name resolution has to end by itself.
    f.aliases["loop"] = "g";
    f.groups["g"] = {"a", "rack02:1-2", "loop"};
    f.groups["db1"] = {"a", "rack02:Desk lamp"};
    return f;
  }();
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(zvk::fuzz::Text(data, size));
  // "Fan" and "fan" differ only in case, so a lookup by name also meets two near-equal candidates.
  const std::array<std::string, 8> names = {"Web server", "Router",    "Switch", "NAS",
                                            "Camera",     "Desk lamp", "Fan",    "fan"};
  try {
    for (const int n : zvk::ResolveOutlets(zvk::ParseOutletSelection(text), names)) {
      // Outlets are numbered from 1, so eight names allow 1 to 8.
      if (n < 1 || n > 8) throw std::logic_error("no such outlet");
    }
  } catch (const std::invalid_argument&) {
  }
  try {
    if (zvk::ExpandNames(text).size() > zvk::kMaxTargets) throw std::logic_error("too many");
  } catch (const std::invalid_argument&) {
  }
  try {
    zvk::SelectControllers(text, Lab());
  } catch (const std::invalid_argument&) {
  }
  try {
    zvk::OutletTargets(text, Lab());
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
