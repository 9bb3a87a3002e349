#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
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
  bool read = false;                           ///< a read has ended, well or not
  bool up = false;                             ///< the last read got the status page
  std::string failure;                         ///< why the last read failed, as a person reads it
  std::chrono::system_clock::time_point time;  ///< when the last read ended
  double seconds = 0;                          ///< how long it took
  int type = 0;                                ///< the identified model; 0 until then
  std::string controllerName;
  std::array<OutletStatus, 8> outlets;
  std::map<std::string, std::uint64_t> reads;  ///< result ("ok", "failed") -> count
  std::map<std::pair<std::string, std::string>, std::uint64_t> switches;  ///< (action, result)
};

/// Reads one controller and gives `last` brought up to date: the model is identified on the
/// first read and after a failure, the status page alone read otherwise (one request).
Task<ControllerReading> ReadController(AsyncLink& link, const Connection& connection,
                                       ControllerReading last);

/// The last readings of every watched controller, shared by the threads that read, switch and
/// answer; every call takes the lock for itself alone.
class Readings {
 public:
  /// Keeps the readings of `names` already known, forgets the others, and adds the new ones.
  void Watch(const std::vector<std::string>& names);
  /// Keeps a read's outcome, counting it unless `counted` is false (a switch's read-back); the
  /// counts in `reading` are ignored.
  void Store(const ControllerReading& reading, bool counted = true);
  /// Counts a switch of that action with its result ("ok" or the failure's kind).
  void CountSwitch(const std::string& name, const std::string& action, const std::string& result);
  std::optional<ControllerReading> Of(const std::string& name) const;
  std::vector<ControllerReading> All() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, ControllerReading> readings_;
};

}  // namespace zvk::serve
