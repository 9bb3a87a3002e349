/*
 * Probes devices at intervals and has stations cycle the outlets of those that stop answering.
 * Each watch is a Run with its own coroutine: Probe waits on the bell, ProbeOnce asks the device,
 * and Decide passes the outcome to watch::Judge and acts on the verdict. StartCycle hands orders
 * to the stations, whose callbacks end the cycle and wake Probe again. Watch replaces the set of
 * runs while carrying over what they remember, and Save keeps those memories in a state file.
 * Reset and Test act on one watch by name, Test without changing it.
 */
#include "serve/Watchdog.h"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "link/CodePage.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "serve/Log.h"

namespace zvk::serve {

using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;
using watch::WatchState;

namespace {

// A probe may take the interval, ten seconds at most: a device that needs longer to answer a
// connection is not answering.
milliseconds ProbeTimeout(const WatchSettings& settings) {
  // With a probe every 3 s the limit is 3 s; with one every 60 s it is 10 s.
  return std::min(settings.every, milliseconds(10000));
}

// A healthy watch's memory changes only in its last success: written once a minute, not at
// every probe.
constexpr auto kRefreshState = std::chrono::seconds(60);

}  // namespace

// Held by shared_ptr in runs_ and by its own Probe task, so a run taken out of runs_ stays alive
// until that task has ended.
struct Watchdog::Run {
  Run(Loop& loop, Watchdog& owner, WatchPlan what)
      : dog(owner),
        plan(std::move(what)),
        link(loop, AsyncLink::Connections::Kept),
        bell(loop),
        next(SteadyClock::now()) {}

  Watchdog& dog;
  WatchPlan plan;
  watch::WatchMemory memory;
  AsyncLink link;
  Loop::Bell bell;
  // When the next probe is due; it starts at the present, so a new watch probes at once.
  SteadyClock::time_point next;
  // Text of the latest failed probe, emptied by a pass. Circumstances also reads it to tell
  // whether this watch is failing.
  std::string lastFailure;
  std::string said;
  // Orders whose end has not been reported yet. Above 0 it holds back probes; at 0 a late report
  // is ignored.
  std::size_t cyclesPending = 0;
  // The first failure among the orders of one cycle; empty at the end means that every target was
  // switched.
  std::string cycleFailure;
  bool leaving = false;
};

Watchdog::Watchdog(Loop& loop, Hooks hooks, FindStation find, AuditTrail& audit)
    : loop_(loop), hooks_(std::move(hooks)), find_(std::move(find)), audit_(audit) {}

Watchdog::~Watchdog() {
  // Tasks and order callbacks may outlive the watchdog. After a wait they look at leaving first
  // and return before they use the reference to it.
  for (auto& [name, run] : runs_) run->leaving = true;
}

// Tries STATE_DIRECTORY, then XDG_STATE_HOME, then HOME. For a controllers file home.conf and
// STATE_DIRECTORY=/var/lib/a:/var/lib/b, the result is /var/lib/a/home.watches.json.
std::filesystem::path DefaultStateFile(const std::filesystem::path& controllersFile) {
  const std::string name = controllersFile.stem().string() + ".watches.json";
  if (const char* dir = std::getenv("STATE_DIRECTORY"); dir != nullptr && *dir != '\0') {
    // systemd may give several folders, colon-separated: the first is this service's own.
    const std::string_view folders = dir;
    return std::filesystem::path(folders.substr(0, folders.find(':'))) / name;
  }
  // A relative or empty value does not begin with a slash and is passed over, so the file does not
  // depend on the working directory.
  if (const char* dir = std::getenv("XDG_STATE_HOME"); dir != nullptr && *dir == '/') {
    return std::filesystem::path(dir) / "zvkd" / name;
  }
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : "/") / ".local" / "state" / "zvkd" / name;
}

void Watchdog::Watch(std::vector<WatchPlan> plans, double outageShare,
                     std::filesystem::path stateFile) {
  outageShare_ = outageShare;
  std::map<std::string, watch::WatchMemory> stored;
  // The file is read only when its path changes; on a reload with the same path the running
  // watches already hold newer memories.
  if (stateFile != stateFile_) {
    stateFile_ = std::move(stateFile);
    savedText_.clear();
    std::ifstream in(stateFile_, std::ios::binary);
    if (in) {
      std::ostringstream text;
      text << in.rdbuf();
      try {
        stored = watch::ParseMemories(text.str());
      } catch (const std::invalid_argument& e) {
        Say("the watches' state file " + PathText(stateFile_) + " cannot be read: " + e.what() +
            " The watches start afresh.");
      }
    }
  }
  // Live memories overwrite those from the file under the same name, so a change of path loses
  // nothing learned since the start.
  for (const auto& [name, run] : runs_) stored[name] = run->memory;
  const auto now = watch::Clock::now();
  std::map<std::string, std::shared_ptr<Run>> runs;
  for (WatchPlan& plan : plans) {
    const std::string name = plan.settings.name;
    std::optional<watch::WatchMemory> kept;
    if (const auto found = stored.find(name); found != stored.end()) kept = found->second;
    const auto old = runs_.find(name);
    if (old != runs_.end() && old->second->plan.settings.outlet == plan.settings.outlet &&
        old->second->plan.settings.probe == plan.settings.probe) {
      // The due time stays as it was: a changed interval counts from the end of the next probe.
      old->second->plan = std::move(plan);  // the same device: its task goes on, new times
      old->second->bell.Ring();
      runs.insert(*old);
      continue;
    }
    auto run = std::make_shared<Run>(loop_, *this, std::move(plan));
    run->memory = watch::Carried(run->plan.settings, kept, now);
    runs.emplace(name, run);
  }
  // Runs that were dropped or replaced end here. leaving is set before the cancel and the ring, so
  // that their tasks find it set when they wake and do not go round again.
  for (auto& [name, run] : runs_) {
    if (runs.contains(name) && runs.at(name) == run) continue;
    run->leaving = true;
    run->link.Cancel();
    run->bell.Ring();
  }
  for (auto& [name, run] : runs) {
    if (!runs_.contains(name) || runs_.at(name) != run) {
      loop_.Spawn(Probe(run));
      if (hooks_.changed) hooks_.changed(View(*run));
    }
  }
  // The old map is replaced only now, because both loops above compare against it to tell kept
  // runs from new ones.
  runs_ = std::move(runs);
  Save(true);
}

Task<void> Watchdog::Probe(std::shared_ptr<Run> run) {
  Run& r = *run;
  Watchdog& dog = r.dog;
  // A cycle that a stop cut short left its outlets off: they come back on first.
  if (r.memory.state == WatchState::Cycling) dog.StartCycle(run, OutletAction::On);
  while (!r.leaving && !dog.loop_.Stopping()) {
    // While a cycle is under way, its end rings the bell.
    const auto until = r.cyclesPending > 0 ? SteadyClock::time_point::max() : r.next;
    if (!co_await r.bell.Wait(until)) break;
    if (r.leaving) break;
    // A ring does not mean that a probe is due: a new plan rings too, and so does a reset during a
    // cycle. Both conditions are checked again, and the task goes back to waiting if either fails.
    if (SteadyClock::now() < r.next || r.cyclesPending > 0) continue;
    std::string failure;
    try {
      failure = co_await dog.ProbeOnce(r);
    } catch (const HttpAborted&) {
      continue;
    }
    // The run may have been replaced during the probe; its result is then dropped rather than
    // judged or saved.
    if (r.leaving || dog.loop_.Stopping()) break;
    // Counted from the end of the probe: with an interval of 30 s and a probe that took 4 s,
    // probes start 34 s apart.
    r.next = SteadyClock::now() + r.plan.settings.every;
    dog.Decide(r, failure);
  }
}

// Gives an empty string when the device answered, otherwise the reason it did not. The settings
// are written before each probe because Watch may have given a kept run a new plan.
Task<std::string> Watchdog::ProbeOnce(Run& r) {
  HttpClientSettings& settings = r.link.Settings();
  settings.userAgent = "zvkd-watch";
  settings.connectTimeout = ProbeTimeout(r.plan.settings);
  settings.readTimeout = ProbeTimeout(r.plan.settings);
  settings.requestTimeout = ProbeTimeout(r.plan.settings);
  settings.maxReplyBytes = 64 * 1024;  // the status is what counts
  co_return co_await r.link.Check(r.plan.probe.url, r.plan.probe.connectOnly);
}

watch::Circumstances Watchdog::Circumstances(const Run& r) const {
  watch::Circumstances c;
  c.outageShare = outageShare_;
  c.allWatches = runs_.size();
  for (const auto& [name, other] : runs_) {
    // This watch is judged by lastFailure, since its memory still tells of the probe before; the
    // others are judged by their memories.
    if (other.get() == &r ? !r.lastFailure.empty() : other->memory.lastProbeFailed) {
      ++c.failingWatches;
    }
  }
  for (const Target& target : r.plan.targets) {
    const Station* station = find_(target.controller);
    if (station == nullptr) {
      // A controller without a station counts as down. The first one found is kept, just as
      // Station::Describe fills only fields that are still empty.
      if (c.controllerDown.empty()) c.controllerDown = target.controller;
      continue;
    }
    station->Describe(target.outlets.empty() ? "all" : target.outlets, c);
  }
  return c;
}

void Watchdog::Decide(Run& r, const std::string& failure) {
  // Both are taken before Judge, which updates the memory in place; Save below needs them to see a
  // change.
  const WatchState before = r.memory.state;
  const bool wasFailing = r.memory.lastProbeFailed;
  // Set before the circumstances are gathered, so that a watch failing just now counts among the
  // failing ones.
  if (!failure.empty()) r.lastFailure = failure;
  watch::Circumstances circumstances = Circumstances(r);
  if (failure.empty()) r.lastFailure.clear();
  const watch::Decision decision =
      watch::Judge(r.plan.settings, r.memory, failure, circumstances, watch::Clock::now());
  switch (decision.verdict) {
    case watch::Verdict::Cycle:
      // Said comes before StartCycle, which can fail at once when a station is missing; the
      // failure's sentence must be the later one.
      Said(r, "cycle", decision.say);
      StartCycle(runs_.at(r.plan.settings.name), OutletAction::Cycle);
      break;
    case watch::Verdict::GiveUp:
      // A cycle is recorded by the station that switches it. Giving up switches nothing, so its
      // record is made here.
      Record(r, "give-up", "ok", "watch:" + r.plan.settings.name);
      Said(r, "gave_up", decision.say);
      break;
    case watch::Verdict::Nothing:
      if (!decision.say.empty()) {
        const bool heldBack = r.memory.state == WatchState::HeldBack;
        Said(r, heldBack ? "held_back" : "passes_again",
             heldBack ? decision.say : r.plan.settings.name + ": " + decision.say);
      }
      break;
  }
  // Failures, the first pass after one and changes of state are written without delay; a pass
  // after a pass may wait for the refresh interval.
  Save(!failure.empty() || wasFailing || before != r.memory.state);
  if (hooks_.changed) hooks_.changed(View(r));
}

void Watchdog::StartCycle(const std::shared_ptr<Run>& run, OutletAction action) {
  Run& r = *run;
  // The full count is set before any order goes out, because an order can end inside the loop
  // below. With two targets and the first one unwatched it goes from 2 to 1, and the cycle still
  // waits for the second.
  r.cyclesPending = r.plan.targets.size();
  r.cycleFailure.clear();
  // Weak, so that an order waiting in a station does not keep a run alive; the callback returns
  // early once the run is gone or leaving.
  const std::weak_ptr<Run> weak = run;
  const auto ended = [this, weak](const std::string& failure) {
    const std::shared_ptr<Run> still = weak.lock();
    if (still == nullptr || still->leaving || still->cyclesPending == 0) return;
    Run& w = *still;
    if (!failure.empty() && w.cycleFailure.empty()) w.cycleFailure = failure;
    if (--w.cyclesPending > 0) return;
    const bool ok = w.cycleFailure.empty();
    const WatchSettings& s = w.plan.settings;
    watch::CycleEnded(s, w.memory, ok, watch::Clock::now());
    if (ok) {
      Said(w, "cycled",
           s.name + ": " + s.outlet + " was cycled; failures do not count for " +
               SecondsText(s.grace) + " while the device starts.");
    } else {
      Said(w, "cycle_failed", s.name + ": cycling " + s.outlet + " failed: " + w.cycleFailure);
    }
    // The first probe after a cycle comes one interval after its end. The ring is needed because
    // Probe waits without a time limit while orders are pending.
    w.next = SteadyClock::now() + s.every;
    w.bell.Ring();
    Save(true);
    if (hooks_.changed) hooks_.changed(View(w));
  };
  for (const Target& target : r.plan.targets) {
    Station* station = find_(target.controller);
    if (station == nullptr) {
      ended(target.controller + " is not watched by zvkd.");
      continue;
    }
    // Queued with the station's other commands. offFor matters only to a Cycle; with On, the
    // station switches once and ignores it. Only a failure decides the outcome here, since the
    // station itself reports a missing audit record.
    station->Carry(
        {target.outlets.empty() ? "all" : target.outlets, action, "watch:" + r.plan.settings.name,
         r.plan.settings.offFor,
         [ended](const std::optional<SwitchResult>&, const std::optional<ControlError>& failure,
                 const std::string&) { ended(failure ? failure->what() : ""); }});
  }
  if (hooks_.changed) hooks_.changed(View(r));
}

void Watchdog::Said(Run& r, const std::string& event, const std::string& sentence) {
  // Stored before the view is taken, so that the event carries the new sentence.
  r.said = sentence;
  Say("watch " + sentence);
  if (hooks_.event) hooks_.event(View(r), event, sentence);
}

// Writes one audit record per target. The outlets stay empty when the controller has no station or
// the selection matches no known names.
void Watchdog::Record(const Run& r, const std::string& action, const std::string& outcome,
                      const std::string& user) {
  for (const Target& target : r.plan.targets) {
    AuditRecord record;
    record.user = user;
    record.controller = target.controller;
    if (const Station* station = find_(target.controller); station != nullptr) {
      record.outlets = station->Chosen(target.outlets.empty() ? "all" : target.outlets);
    }
    record.action = action;
    record.outcome = outcome;
    std::ostringstream said;
    if (const std::string missing = KeepRecord(audit_, record, said, ""); !missing.empty()) {
      Say(missing);
    }
  }
}

void Watchdog::Save(bool always) {
  // With no watches left nothing is written, so the file keeps its last content.
  if (stateFile_.empty() || runs_.empty()) return;
  const auto now = SteadyClock::now();
  if (!always && now - lastWritten_ < kRefreshState) return;
  std::map<std::string, watch::WatchMemory> memories;
  for (const auto& [name, run] : runs_) memories[name] = run->memory;
  std::string text = watch::MemoriesJson(memories);
  if (text == savedText_) return;
  // Set even if the write then fails, so that routine saves wait a full interval before they try
  // again.
  lastWritten_ = now;
  if (ReplaceFileAtomically(stateFile_, text)) {
    // Updated only on success: after a failed write the same text still differs from it and is
    // tried again.
    savedText_ = std::move(text);
    saveFailed_ = false;
    return;
  }
  // Logged once for a run of failures; the next successful write arms the message again.
  if (!saveFailed_) {
    Say("the watches' state cannot be written to " + PathText(stateFile_) +
        "; a restart would forget their cycles.");
  }
  saveFailed_ = true;
}

WatchView Watchdog::View(const Run& r) const {
  WatchView view;
  view.name = r.plan.settings.name;
  // A watch may have targets on several controllers; the first one stands for them in the view.
  view.controller = r.plan.targets.empty() ? "" : r.plan.targets.front().controller;
  view.outlet = r.plan.settings.outlet;
  view.probe = r.plan.settings.probe;
  view.maxCycles = r.plan.settings.maxCycles;
  view.per = r.plan.settings.per;
  view.memory = r.memory;
  view.lastFailure = r.lastFailure;
  view.said = r.said;
  return view;
}

void Watchdog::Republish() {
  if (!hooks_.changed) return;
  for (const auto& [name, run] : runs_) hooks_.changed(View(*run));
}

WatchAnswer Watchdog::Reset(const std::string& name, const std::string& user) {
  const auto found = runs_.find(name);
  if (found == runs_.end()) return {404, "No watch is called \"" + EscapeControls(name) + "\"."};
  Run& r = *found->second;
  const std::string sentence = watch::Reset(r.plan.settings, r.memory);
  Record(r, "watch-reset", "ok", user);
  Said(r, "reset", sentence + " (" + user + ")");
  Save(true);
  if (hooks_.changed) hooks_.changed(View(r));
  // Makes the probe due now, before the ring, or Probe would wake and go back to waiting. During a
  // cycle it still waits for the end.
  r.next = SteadyClock::now();
  r.bell.Ring();
  return {200, sentence};
}

void Watchdog::Test(const std::string& name, std::function<void(WatchAnswer)> answer) {
  const auto found = runs_.find(name);
  if (found == runs_.end()) {
    answer({404, "No watch is called \"" + EscapeControls(name) + "\"."});
    return;
  }
  // The task shares ownership of the run, so a reload during the test does not destroy it.
  loop_.Spawn(Tester(found->second, std::move(answer)));
}

// The probe on a link of its own, and the rules on a copy of the memory: nothing is switched,
// nothing remembered.
Task<void> Watchdog::Tester(std::shared_ptr<Run> run, std::function<void(WatchAnswer)> answer) {
  Run trial(run->dog.loop_, run->dog, run->plan);
  trial.memory = run->memory;
  std::string failure;
  const auto start = SteadyClock::now();
  try {
    failure = co_await run->dog.ProbeOnce(trial);
  } catch (const HttpAborted&) {
    answer({503, "zvkd is stopping."});
    co_return;
  }
  const auto took = std::chrono::duration_cast<milliseconds>(SteadyClock::now() - start);
  const WatchSettings& s = run->plan.settings;
  std::string text = s.probe + (failure.empty() ? " answered in " + SecondsText(took) + "."
                                                : " failed: " + failure + ".");
  // Circumstances finds a watch by its address in runs_, where the trial is not, so the real run
  // is passed. If its last probe had passed, the new failure is added: with one other watch
  // failing, the count goes from 1 to 2.
  watch::Circumstances c = run->dog.Circumstances(*run);
  if (!failure.empty() && !run->memory.lastProbeFailed) ++c.failingWatches;
  const watch::Decision d = watch::Judge(s, trial.memory, failure, c, watch::Clock::now());
  switch (d.verdict) {
    case watch::Verdict::Cycle:
      text += " zvkd would cycle " + s.outlet + " now.";
      break;
    case watch::Verdict::GiveUp:
      text += " zvkd would give up: " + d.say;
      break;
    case watch::Verdict::Nothing:
      // Judge has already updated the trial's memory, so this is the state the real watch would
      // enter.
      if (trial.memory.state == WatchState::HeldBack) {
        text += " zvkd would hold back: " + trial.memory.heldBackFor;
      } else if (trial.memory.state == WatchState::Failing) {
        text += " zvkd would count it: " + std::to_string(trial.memory.failuresInARow) + " of " +
                std::to_string(s.failures) + " failures in a row before it cycles.";
      } else if (trial.memory.state == WatchState::Grace) {
        text += " zvkd would not count it: the device may still be starting after its cycle.";
      } else if (trial.memory.state == WatchState::GaveUp) {
        text += " zvkd has given up on it and would wait for a pass or a reset.";
      } else {
        text += " zvkd would do nothing: the device answers.";
      }
      break;
  }
  text += " Nothing was switched.";
  answer({200, s.name + ": " + text});
}

std::string Watchdog::StatusJson() const {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  const auto now = watch::Clock::now();
  for (const auto& [name, run] : runs_) {
    const WatchView v = View(*run);
    const watch::WatchMemory& m = v.memory;
    std::size_t recent = 0;
    // Counts cycles within the last per: with one hour, at 12:00, cycles at 10:50, 11:20 and 11:59
    // give 2.
    for (const auto t : m.cycles) recent += t > now - v.per ? 1u : 0u;
    list.push_back(
        {{"name", v.name},
         {"outlet", v.outlet},
         {"probe", v.probe},
         {"state", watch::StateName(m.state)},
         {"failures_in_a_row", m.failuresInARow},
         {"probe_failures", m.probeFailures},
         {"cycles_recent", recent},
         {"max_cycles", v.maxCycles},
         {"per_seconds", std::chrono::duration<double>(v.per).count()},
         {"cycles_total", m.cyclesTotal},
         {"seconds_since_success", std::chrono::duration<double>(now - m.lastSuccess).count()},
         {"last_failure", v.lastFailure},
         {"said", v.said}});
  }
  // ASCII alone (\u escapes): zvk's link narrows a UTF-8 reply to the controllers' code page.
  return nlohmann::ordered_json{{"watches", list}}.dump(1, ' ', true,
                                                        nlohmann::json::error_handler_t::replace) +
         "\n";
}

}  // namespace zvk::serve
