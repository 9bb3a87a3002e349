#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "control/Connection.h"
#include "control/Failure.h"
#include "control/Switching.h"
#include "link/Loop.h"

namespace zvk::serve {

/// Switches asked from outside the daemon (MQTT commands), each on a thread and loop of its own
/// so that one controller's slow read-back never holds up another's command, through the same
/// rules as zvk: status read, plan, requests, read-back.
class Switcher {
 public:
  /// The result, or the failure that ended it before one; runs on the switch's thread.
  using Done = std::function<void(const std::optional<SwitchResult>& result,
                                  const std::optional<ControlError>& failure)>;

  /// Stops the switches under way and waits for their threads.
  ~Switcher();

  void Switch(Connection connection, SwitchRequest request, Done done);

 private:
  struct Running {
    Loop loop;
    std::thread thread;
    std::atomic<bool> over{false};
  };
  std::mutex mutex_;
  std::list<Running> running_;
};

}  // namespace zvk::serve
