/*
 * Runs each switch on its own thread and loop, and joins the finished threads when the next switch
 * arrives or the object is destroyed.
 */
#include "serve/Switcher.h"

#include "link/AsyncLink.h"

namespace zvk::serve {

Switcher::~Switcher() {
  std::lock_guard lock(mutex_);
  // All loops are told to stop before the first join, so the threads wind down together rather
  // than one after another.
  for (Running& r : running_) r.loop.Stop();
  for (Running& r : running_) r.thread.join();
}

void Switcher::Switch(Connection connection, SwitchRequest request, Done done) {
  std::lock_guard lock(mutex_);
  // The switches that have ended leave with the next one.
  for (auto it = running_.begin(); it != running_.end();) {
    if (it->over) {
      it->thread.join();
      it = running_.erase(it);
    } else {
      ++it;
    }
  }
  // The thread keeps a reference to this element; std::list leaves it valid while others are added
  // or erased.
  Running& r = running_.emplace_back();
  r.thread = std::thread([&r, connection = std::move(connection), request = std::move(request),
                          done = std::move(done)] {
    std::optional<SwitchResult> result;
    std::optional<ControlError> failure;
    try {
      AsyncLink link(r.loop);
      result = r.loop.RunOne(RunSwitch(link, connection, request));
    } catch (const ControlError& e) {
      failure = e;
    }
    if (!r.loop.Stopping()) done(result, failure);
    // Set last, so a join that follows it waits only for the thread's exit.
    r.over = true;
  });
}

}  // namespace zvk::serve
