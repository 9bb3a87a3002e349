/*
 * Runs every controller's station on one loop, driven by one thread. Public calls do little on the
 * caller's thread: they move their arguments into a closure and post it, so the station and probe
 * maps need no lock. A posted call finds its station by name and hands the work on, or answers
 * that no such controller exists. Watch must come first for any name to be found, and calling it
 * again swaps the set of stations while keeping those whose names stay.
 */
#include "serve/Engine.h"

#include "link/CodePage.h"

namespace zvk::serve {
namespace {

// Commands that may wait to reach the engine's thread; a flood past it is refused at once
// instead of growing without end.
constexpr std::size_t kMostCommandsPosted = 1024;

}  // namespace

Engine::Engine(Hooks hooks, std::chrono::milliseconds interval, std::string commandUser)
    : hooks_(std::move(hooks)),
      context_{loop_,      interval,           hooks_.changed,
               hooks_.say, AuditTrail("zvkd"), std::move(commandUser)},
      watchdog_(
          loop_, hooks_.watches,
          [this](const std::string& name) -> Station* {
            // The pointer is borrowed from the map, so it should be looked up again by name after
            // a later Watch, which may have dropped that station; an unknown name gives null.
            const auto found = stations_.find(name);
            return found == stations_.end() ? nullptr : found->second.get();
          },
          context_.audit) {
  // Started last, once every member that the loop's work may touch has been built.
  thread_ = std::thread([this] { loop_.RunUntilStopped(); });
}

Engine::~Engine() {
  // Stop has to come before join, which would otherwise wait for a loop that never ends. The
  // members are destroyed only after the thread is gone.
  loop_.Stop();
  thread_.join();
}

void Engine::Watch(Plan plan) {
  loop_.Post([this, plan = std::move(plan)]() mutable {
    // The order matters: the stations are in place before the watchdog gets its watches, because
    // it finds them by name through the lookup given in the constructor.
    context_.audit = AuditTrail("zvkd", plan.auditFile);
    WatchNow(std::move(plan.watched));
    watchdog_.Watch(std::move(plan.watches), plan.outageShare, std::move(plan.stateFile));
  });
}

void Engine::Carry(std::string controller, Station::Order order) {
  loop_.Post([this, controller = std::move(controller), order = std::move(order)]() mutable {
    const auto found = stations_.find(controller);
    if (found == stations_.end()) {
      order.done(
          std::nullopt,
          ControlError(FailureKind::Usage, "No controller is called \"" +
                                               EscapeControls(controller) + "\" in the file."),
          "");
      return;
    }
    found->second->Carry(std::move(order));
  });
}

void Engine::ResetWatch(std::string name, std::string user,
                        std::function<void(WatchAnswer)> answer) {
  loop_.Post([this, name = std::move(name), user = std::move(user), answer = std::move(answer)] {
    answer(watchdog_.Reset(name, user));
  });
}

void Engine::TestWatch(std::string name, std::function<void(WatchAnswer)> answer) {
  loop_.Post([this, name = std::move(name), answer = std::move(answer)]() mutable {
    watchdog_.Test(name, std::move(answer));
  });
}

void Engine::WatchStatus(std::function<void(std::string)> answer) {
  loop_.Post([this, answer = std::move(answer)] { answer(watchdog_.StatusJson()); });
}

void Engine::WatchNow(std::vector<Watched> watched) {
  std::map<std::string, std::shared_ptr<Station>> kept;
  std::vector<Watched> added;
  for (Watched& w : watched) {
    const auto found = stations_.find(w.name);
    if (found == stations_.end()) {
      added.push_back(std::move(w));
      continue;
    }
    // A known station is kept as an object and only takes the new settings. Its pointer is copied,
    // so the old map still lists it for the search for leavers below.
    found->second->Take(std::move(w));
    kept.insert(*found);
  }
  for (const auto& [name, station] : stations_) {
    if (!kept.contains(name)) station->Leave();
  }
  const auto count = static_cast<long long>(std::max<std::size_t>(added.size(), 1));
  for (std::size_t i = 0; i < added.size(); ++i) {
    // Multiplied before dividing, to spread the first polls evenly: with an interval of 60 s and
    // three new controllers they start after 0, 20 and 40 s.
    const auto firstPoll = context_.interval * static_cast<long long>(i) / count;
    auto station = std::make_shared<Station>(context_, std::move(added[i]), firstPoll);
    loop_.Spawn(Station::Run(station));
    kept.emplace(station->Reading().name, std::move(station));
  }
  stations_ = std::move(kept);
}

void Engine::Probe(std::uint64_t id, std::string name,
                   std::chrono::steady_clock::time_point deadline, AnswerProbe answer) {
  loop_.Post([this, id, name = std::move(name), deadline, answer = std::move(answer)]() mutable {
    const auto found = stations_.find(name);
    if (found == stations_.end()) {
      answer({404, "No controller is called \"" + EscapeControls(name) + "\" in the file.\n"});
      return;
    }
    // Noted before the station is asked, so that an answer given at once finds the entry to erase
    // instead of leaving a stale one behind.
    probes_[id] = name;
    found->second->Probe(id, deadline, [this, id, answer = std::move(answer)](ProbeAnswer a) {
      probes_.erase(id);
      answer(std::move(a));
    });
  });
}

void Engine::Forget(std::uint64_t id) {
  loop_.Post([this, id] {
    // No entry means that the probe was answered already or named no controller, so a late Forget
    // does nothing. The station is looked up afresh because a Watch in between may have removed
    // it.
    const auto probe = probes_.find(id);
    if (probe == probes_.end()) return;
    const auto station = stations_.find(probe->second);
    probes_.erase(probe);
    if (station != stations_.end()) station->second->Forget(id);
  });
}

void Engine::Switch(std::string name, std::string outlets, OutletAction action) {
  // Counted first and tested after, so that two threads cannot both take the last place: the
  // 1024th waiting command passes, the 1025th gives its count back and is refused.
  if (++commandsPosted_ > kMostCommandsPosted) {
    --commandsPosted_;
    if (hooks_.say) {
      hooks_.say(name, "The command for " + name +
                           " was not carried out: zvkd has too many commands waiting already.");
    }
    return;
  }
  loop_.Post([this, name = std::move(name), outlets = std::move(outlets), action] {
    // The place is freed as soon as the command leaves the queue, whatever becomes of the switch,
    // so the limit covers waiting commands alone.
    --commandsPosted_;
    const auto found = stations_.find(name);
    if (found != stations_.end()) found->second->Switch(outlets, action);
  });
}

void Engine::Republish() {
  loop_.Post([this] {
    for (const auto& [name, station] : stations_) {
      // A station that has not been read yet has nothing to repeat.
      if (station->Reading().read) hooks_.changed(station->Reading());
    }
    watchdog_.Republish();
  });
}

}  // namespace zvk::serve
