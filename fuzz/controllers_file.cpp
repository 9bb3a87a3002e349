// The controllers file, after the checks that keep the TOML parser from its own faults.
#include "FuzzInput.h"
#include "fleet/ControllersFile.h"
#include "fleet/Targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const zvk::ControllersFile file =
        zvk::ParseControllersFile(zvk::fuzz::Text(data, size), "controllers.toml");
    for (const auto& [name, target] : file.aliases) {
      try {
        zvk::OutletTargets(name, file);
      } catch (const std::invalid_argument&) {
      }
    }
    for (const auto& [name, members] : file.groups) {
      try {
        zvk::OutletTargets(name, file);
      } catch (const std::invalid_argument&) {
      }
    }
  } catch (const zvk::ControllersFileError&) {
  }
  return 0;
}
