#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "control/Connection.h"
#include "link/AsyncLink.h"
#include "status/StatusPage.h"

namespace zvk::serve {

/// What zvkd knows of one controller: its last reading, when and how it went, and how many
/// reads and switches there were since the daemon started. Text is UTF-8.
struct ControllerReading {
  std::string name;                            ///< as the controllers file calls it
  std::string address;                         ///< the controller's own web page, for people
  bool read = false;                           ///< a read has ended, well or not
  bool up = false;                             ///< the last read got the status page
  std::string failure;                         ///< why the last read failed, as a person reads it
  std::chrono::system_clock::time_point time;  ///< when the last read ended
  double seconds = 0;                          ///< how long it took
  std::uint64_t failedInARow = 0;              ///< reads failed since the last that went well
  int type = 0;                                ///< the identified model; 0 until then
  std::string controllerName;
  std::array<OutletStatus, 8> outlets;
  /// The outlets MQTT may switch (the controllers file's mqtt.commands, and not locked), and
  /// whether it may switch all of them at once (every outlet, on a model offered it).
  std::array<bool, 8> commandable{};
  bool allCommandable = false;
  std::map<std::string, std::uint64_t> reads;  ///< result ("ok", "failed") -> count
  std::map<std::pair<std::string, std::string>, std::uint64_t> switches;  ///< (action, result)
};

/// Reads one controller and gives `last` brought up to date: the model is identified on the
/// first read and after a failure, the status page alone read otherwise (one request).
Task<ControllerReading> ReadController(AsyncLink& link, const Connection& connection,
                                       ControllerReading last);

/// Every result a counter of reads or switches can show starts at 0, so that the first failure
/// is an increase: reads always, switches where MQTT may switch some outlet (`switchable`).
void SeedCounters(ControllerReading& reading, bool switchable);

}  // namespace zvk::serve
