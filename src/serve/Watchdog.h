#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fleet/Targets.h"
#include "link/AsyncLink.h"
#include "link/Loop.h"
#include "serve/Station.h"
#include "watch/Watch.h"

namespace zvk::serve {

/// A watch as zvkd runs it: its settings, the outlets it cycles on each controller, and how its
/// probe reaches the device.
struct WatchPlan {
  WatchSettings settings;
  std::vector<Target> targets;
  watch::ProbeTarget probe;
};

using watch::WatchView;

/// An answer to a person's request about a watch: an HTTP status and a sentence.
struct WatchAnswer {
  int status = 200;
  std::string text;
};

/// The watches, each a task on the engine's loop that probes its device every interval and
/// lets the rules decide; cycles go through the controllers' stations, so they queue with every
/// other command. Their memory is kept in a state file after every change that matters. Loop
/// thread only.
class Watchdog {
 public:
  struct Hooks {
    std::function<void(const WatchView&)> changed;
    /// "cycle", "cycled", "cycle_failed", "gave_up", "held_back", "passes_again", "reset".
    std::function<void(const WatchView&, const std::string& event, const std::string& sentence)>
        event;
  };
  using FindStation = std::function<Station*(const std::string& controller)>;

  Watchdog(Loop& loop, Hooks hooks, FindStation find, AuditTrail& audit);
  ~Watchdog();

  /// The watches from now on, the share of failing ones that means an outage, and the state
  /// file. A watch that keeps its outlet and probe keeps its memory.
  void Watch(std::vector<WatchPlan> plans, double outageShare, std::filesystem::path stateFile);
  /// A person forgives a watch; `user` is named in the audit record.
  WatchAnswer Reset(const std::string& name, const std::string& user);
  /// Probes once and says what zvkd would decide; changes nothing. `answer` runs once.
  void Test(const std::string& name, std::function<void(WatchAnswer)> answer);
  /// Every watch as JSON, for `zvk watch status`.
  std::string StatusJson() const;
  /// Every watch to `changed` again.
  void Republish();

 private:
  struct Run;
  static Task<void> Probe(std::shared_ptr<Run> run);
  static Task<void> Tester(std::shared_ptr<Run> run, std::function<void(WatchAnswer)> answer);
  Task<std::string> ProbeOnce(Run& run);
  void Decide(Run& run, const std::string& failure);
  void StartCycle(const std::shared_ptr<Run>& run, OutletAction action);
  watch::Circumstances Circumstances(const Run& run) const;
  void Said(Run& run, const std::string& event, const std::string& sentence);
  void Record(const Run& run, const std::string& action, const std::string& outcome,
              const std::string& user);
  void Save(bool always);
  WatchView View(const Run& run) const;

  Loop& loop_;
  Hooks hooks_;
  FindStation find_;
  AuditTrail& audit_;
  double outageShare_ = 0.5;
  std::filesystem::path stateFile_;
  std::string savedText_;  // what the file holds
  std::chrono::steady_clock::time_point lastWritten_{};
  bool saveFailed_ = false;  // said once, until a write goes well
  std::map<std::string, std::shared_ptr<Run>> runs_;
};

/// Where the watches' memory is kept where the file names no state_file: systemd's state folder
/// for the service ($STATE_DIRECTORY), else $XDG_STATE_HOME/zvkd (~/.local/state/zvkd), in a
/// file named after the controllers file ("controllers.watches.json").
std::filesystem::path DefaultStateFile(const std::filesystem::path& controllersFile);

}  // namespace zvk::serve
