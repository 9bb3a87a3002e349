#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fleet/ControllersFile.h"

/// The watchdog's rules: when a device that stopped answering has its outlet cycled, and every
/// reason not to. Pure: the daemon brings the probe's result, what it knows of the controllers
/// and the time, and carries out what the rules decide.
namespace zvk::watch {

using Clock = std::chrono::system_clock;

/// Where a watch stands.
enum class WatchState { Ok, Failing, Cycling, Grace, GaveUp, HeldBack };

/// "ok", "failing", "cycling", "grace", "gave_up", "held_back": in metrics, MQTT and JSON.
std::string_view StateName(WatchState state);
inline constexpr WatchState kEveryState[] = {WatchState::Ok,      WatchState::Failing,
                                             WatchState::Cycling, WatchState::Grace,
                                             WatchState::GaveUp,  WatchState::HeldBack};

/// How a probe reaches the device: a TCP connection, or an HTTP(S) GET that must answer 2xx.
struct ProbeTarget {
  bool connectOnly = false;
  std::string url;  ///< for a TCP probe, http://host:port/ (the connection alone is made)
};

/// Reads a probe as the file gives it: tcp://host:port, http://... or https://... Throws
/// std::invalid_argument with a sentence (ping:// included: it would take privileges).
ProbeTarget ParseProbe(std::string_view probe);

/// What a watch remembers, across restarts too: a restart must not forgive a reboot loop.
struct WatchMemory {
  WatchState state = WatchState::Ok;
  std::uint32_t failuresInARow = 0;
  bool lastProbeFailed = false;
  std::vector<Clock::time_point> cycles;  ///< within the last `per`
  std::optional<Clock::time_point> graceUntil;
  bool gaveUp = false;
  Clock::time_point lastSuccess{};  ///< or when the watch began, until its probe first passes
  std::uint64_t probeFailures = 0;
  std::uint64_t cyclesTotal = 0;
  std::string heldBackFor;  ///< the hold-back said last: said once, not every interval
  std::string outlet;       ///< what the memory was kept for: another outlet or probe
  std::string probe;        ///< starts afresh
};

/// What the daemon knows, when a device is down, of the outlets the watch would cycle and of
/// the other watches.
struct Circumstances {
  std::string controllerDown;      ///< a controller of the outlet does not answer: its name
  std::string outletOff;           ///< "outlet 3 of rack1" where one is off
  std::string outletLocked;        ///< likewise, locked
  std::string switching;           ///< a controller switching for another command or watch
  std::size_t failingWatches = 0;  ///< whose last probe failed, this one included
  std::size_t allWatches = 1;
  double outageShare = 0.5;
};

/// Why the watch holds back, as a sentence, or empty when nothing stops a cycle. In this order:
/// the controller, the outlet locked, off, switching, an outage of many watches.
std::string WhyHoldBack(const std::string& name, const Circumstances& circumstances);

enum class Verdict { Nothing, Cycle, GiveUp };

struct Decision {
  Verdict verdict = Verdict::Nothing;
  std::string say;  ///< a sentence for the log and the hub, where something is new
};

/// The probe's result, `failure` empty when it passed. Updates `memory` and says what to do.
/// `circumstances` count only once the device counts as down.
Decision Judge(const WatchSettings& watch, WatchMemory& memory, const std::string& failure,
               const Circumstances& circumstances, Clock::time_point now);

/// The cycle ended, well or not: the grace begins (a failed cycle gives none, so the next
/// failed probe tries again, within the limit).
void CycleEnded(const WatchSettings& watch, WatchMemory& memory, bool ok, Clock::time_point now);

/// A person forgives the watch: no cycles counted, not given up. Gives the sentence to say.
std::string Reset(const WatchSettings& watch, WatchMemory& memory);

/// What the world is shown of a watch: metrics, the hub, `zvk watch status`.
struct WatchView {
  std::string name;
  std::string controller;  ///< the first controller of its outlet: its device in the hub
  std::string outlet;
  std::string probe;
  int maxCycles = 0;
  std::chrono::milliseconds per{0};
  WatchMemory memory;
  std::string lastFailure;  ///< the last failed probe's reason
  std::string said;         ///< the last sentence it said
};

/// Memory as carried over a change of the file: the same outlet and probe keep it, another
/// starts afresh (a new device owes nothing of the old one's cycles).
WatchMemory Carried(const WatchSettings& watch, std::optional<WatchMemory> kept,
                    Clock::time_point now);

/// Every watch's memory as the state file's JSON, and back. ParseMemories throws
/// std::invalid_argument for a file that is not one.
std::string MemoriesJson(const std::map<std::string, WatchMemory>& memories);
std::map<std::string, WatchMemory> ParseMemories(std::string_view json);

}  // namespace zvk::watch
