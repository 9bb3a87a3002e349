// The watch tables of a controllers file and the rules that run them: a file's watches, then a
// run of probe results and circumstances from the rest of the input. Whatever the input, the
// limit holds (never more cycles within the period than allowed), a given-up watch cycles
// nothing, and the memory comes back whole through the state file's JSON.
#include <cstdlib>

#include "FuzzInput.h"
#include "fleet/ControllersFile.h"
#include "fleet/Targets.h"
#include "watch/Watch.h"

namespace {

using zvk::watch::Clock;

void Check(bool holds) {
  if (!holds) std::abort();
}

void Drive(const zvk::WatchSettings& watch, std::string_view steps) {
  zvk::watch::WatchMemory memory;
  Clock::time_point now = Clock::time_point(std::chrono::hours(24 * 365 * 50));
  for (const char step : steps) {
    const auto byte = static_cast<unsigned char>(step);
    zvk::watch::Circumstances c;
    if (byte & 0x08) c.controllerDown = "rack1";
    if (byte & 0x10) c.outletOff = "outlet 1 of rack1";
    c.failingWatches = (byte >> 5) & 3;
    c.allWatches = 3;
    now += std::chrono::seconds(1 + (byte & 0x07) * 300);
    if ((byte & 0xc0) == 0xc0) {
      zvk::watch::Reset(watch, memory);
      continue;
    }
    const bool wasGivenUp = memory.gaveUp;
    const bool fails = (byte & 0x80) == 0;
    const auto decision = zvk::watch::Judge(watch, memory, fails ? "refused" : "", c, now);
    if (decision.verdict == zvk::watch::Verdict::Cycle) {
      Check(!wasGivenUp && c.controllerDown.empty() && c.outletOff.empty());
      zvk::watch::CycleEnded(watch, memory, (byte & 0x40) != 0, now);
    }
    std::size_t recent = 0;
    for (const auto t : memory.cycles) recent += t > now - watch.per ? 1u : 0u;
    Check(recent <= static_cast<std::size_t>(watch.maxCycles));
    const auto back = zvk::watch::ParseMemories(zvk::watch::MemoriesJson({{"w", memory}}));
    Check(back.at("w").cycles == memory.cycles && back.at("w").state == memory.state &&
          back.at("w").gaveUp == memory.gaveUp);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = zvk::fuzz::Parts(zvk::fuzz::Text(data, size), 3);
  try {
    const zvk::ControllersFile file = zvk::ParseControllersFile(parts[0], "controllers.toml");
    for (const zvk::WatchSettings& watch : file.watches) {
      try {
        zvk::watch::ParseProbe(watch.probe);
        zvk::OutletTargets(watch.outlet, file);
      } catch (const std::invalid_argument&) {
      }
      Drive(watch, parts[1]);
    }
  } catch (const zvk::ControllersFileError&) {
  }
  try {
    zvk::watch::ParseMemories(parts[2]);
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
