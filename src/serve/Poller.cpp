#include "serve/Poller.h"

#include <iostream>

#include "link/CodePage.h"

namespace zvk::serve {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A change between answering and not goes to the log; a steady state says nothing.
void Say(const ControllerReading& reading) {
  if (reading.up) {
    std::cerr << "zvkd: " << reading.name << " answers\n";
  } else {
    std::cerr << "zvkd: " << reading.name << " does not answer: " << EscapeControls(reading.failure)
              << "\n";
  }
}

Task<void> Watch(Loop& loop, const Watched& watched, milliseconds offset, milliseconds interval,
                 Readings& readings, const Poller::AfterRead& afterRead) {
  AsyncLink link(loop);
  if (!co_await loop.Sleep(offset)) co_return;
  auto next = Clock::now();
  while (!loop.Stopping()) {
    next += interval;
    std::optional<ControllerReading> last = readings.Of(watched.name);
    if (!last) co_return;  // no longer watched
    const ControllerReading reading = co_await ReadController(link, watched.connection, *last);
    if (loop.Stopping()) co_return;  // a read cut short by the stop tells nothing
    if (reading.up != last->up || !last->read) Say(reading);
    readings.Store(reading);
    if (afterRead) afterRead(reading);
    // A read that took longer than the interval is followed at once by the next, never by a
    // burst of the ones it overran.
    const auto now = Clock::now();
    if (next < now) next = now;
    if (!co_await loop.Sleep(std::chrono::ceil<milliseconds>(next - now))) co_return;
  }
}

}  // namespace

Poller::Poller(std::vector<Watched> controllers, milliseconds interval, Readings& readings,
               AfterRead afterRead)
    : controllers_(std::move(controllers)) {
  thread_ = std::thread([this, interval, &readings, afterRead = std::move(afterRead)] {
    std::vector<Task<void>> tasks;
    const auto count = static_cast<long long>(std::max<std::size_t>(controllers_.size(), 1));
    for (std::size_t i = 0; i < controllers_.size(); ++i) {
      const milliseconds offset = interval * static_cast<long long>(i) / count;
      tasks.push_back(Watch(loop_, controllers_[i], offset, interval, readings, afterRead));
    }
    loop_.Run(tasks, tasks.size());
  });
}

Poller::~Poller() {
  loop_.Stop();
  thread_.join();
}

}  // namespace zvk::serve
