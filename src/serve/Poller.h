#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "control/Connection.h"
#include "link/Loop.h"
#include "serve/Readings.h"

namespace zvk::serve {

/// A controller zvkd watches: its name in the controllers file and how to reach it.
struct Watched {
  std::string name;
  Connection connection;
};

/// Reads every watched controller once per interval on one thread and one loop, each controller
/// on its own link: a slow or dead one costs only its own time-out. The first reads are spread
/// evenly over the first interval, so the controllers are not all read at one instant.
class Poller {
 public:
  using AfterRead = std::function<void(const ControllerReading&)>;

  /// Starts at once; `afterRead` runs on the poller's thread after each read is stored.
  Poller(std::vector<Watched> controllers, std::chrono::milliseconds interval, Readings& readings,
         AfterRead afterRead);
  /// Stops, cutting short the reads under way (which are not stored).
  ~Poller();
  Poller(const Poller&) = delete;
  Poller& operator=(const Poller&) = delete;

 private:
  std::vector<Watched> controllers_;
  Loop loop_;
  std::thread thread_;
};

}  // namespace zvk::serve
