#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/Loop.h"
#include "serve/Station.h"
#include "serve/Watchdog.h"

namespace zvk::serve {

/// Every controller zvkd watches, each a Station on one loop and one thread: polls, probes and
/// MQTT's commands all go through it, and its calls may come from any thread (they are posted
/// to the loop). What an event costs does not depend on how many controllers there are.
class Engine {
 public:
  struct Hooks {
    /// What is known of a controller changed (a read, a switch); on the engine's thread.
    std::function<void(const ControllerReading&)> changed;
    /// A sentence for the controller's error topic; on the engine's thread.
    std::function<void(const std::string& controller, const std::string& sentence)> say;
    /// The watches', on the engine's thread.
    Watchdog::Hooks watches;
  };

  /// What zvkd is to watch: the controllers, where their switches are recorded, and the
  /// watches of the devices behind their outlets.
  struct Plan {
    std::vector<Watched> watched;
    std::filesystem::path auditFile;
    std::vector<WatchPlan> watches = {};
    double outageShare = 0.5;
    std::filesystem::path stateFile = {};
  };

  /// Starts the engine's thread; nothing is watched until Watch. `commandUser` is who the audit
  /// records of MQTT's commands name.
  Engine(Hooks hooks, std::chrono::milliseconds interval, std::string commandUser);
  /// Stops: reads are called off, a switch under way is recorded as interrupted.
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  /// The controllers to watch from now on, and the audit file of their switches. Controllers
  /// known by name keep their readings and counts; new ones have their first polls spread over
  /// the first interval.
  void Watch(Plan plan);
  /// Reads the named controller for a probe by `deadline`, sharing any read under way; `answer`
  /// runs once on the engine's thread (404 for a name not watched).
  void Probe(std::uint64_t id, std::string name, std::chrono::steady_clock::time_point deadline,
             AnswerProbe answer);
  /// The probe's client has left.
  void Forget(std::uint64_t id);
  /// A command from MQTT for outlet "1" to "8" or "all". Commands beyond what the engine can
  /// hold waiting are refused through the say hook.
  void Switch(std::string name, std::string outlets, OutletAction action);
  /// A switch a person asked for (the page's), through the controller's station; `order.done`
  /// runs once, on the engine's thread.
  void Carry(std::string controller, Station::Order order);
  /// A person resets a watch (`user` is named in its audit record); `answer` runs once, on the
  /// engine's thread.
  void ResetWatch(std::string name, std::string user, std::function<void(WatchAnswer)> answer);
  /// Probes a watch's device once and says what zvkd would decide; switches nothing.
  void TestWatch(std::string name, std::function<void(WatchAnswer)> answer);
  /// Every watch as JSON.
  void WatchStatus(std::function<void(std::string)> answer);
  /// Calls the changed hook again for every controller read so far (a broker that lost its
  /// store, a hub that restarted).
  void Republish();

 private:
  void WatchNow(std::vector<Watched> watched);

  Hooks hooks_;
  Loop loop_;
  StationContext context_;
  std::map<std::string, std::shared_ptr<Station>> stations_;  // the engine's thread only
  std::map<std::uint64_t, std::string> probes_;               // probe -> controller waited for
  Watchdog watchdog_;
  std::atomic<std::size_t> commandsPosted_{0};
  std::thread thread_;
};

}  // namespace zvk::serve
