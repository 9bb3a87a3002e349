#include "serve/Readings.h"

#include "control/ControllerStatus.h"
#include "control/Failure.h"
#include "link/CodePage.h"

namespace zvk::serve {
namespace {

// Names arrive in the controller's code page; everything zvkd says is UTF-8.
void Take(ControllerReading& r, const StatusReading& reading) {
  r.controllerName = Cp1252ToUtf8(reading.controllerName);
  for (std::size_t i = 0; i < r.outlets.size(); ++i) {
    r.outlets[i] = reading.outlets[i];
    r.outlets[i].name = Cp1252ToUtf8(reading.outlets[i].name);
  }
}

}  // namespace

Task<ControllerReading> ReadController(AsyncLink& link, const Connection& connection,
                                       ControllerReading last) {
  const auto start = std::chrono::steady_clock::now();
  const bool identify = !last.up || last.type == 0;
  std::string failure;
  try {
    if (identify) {
      const ControllerStatus status = co_await ReadControllerStatus(link, connection);
      last.type = status.type;
      Take(last, status.reading);
    } else {
      const ControllerStatus status = co_await ReadOutletsAndDialect(link, connection);
      Take(last, status.reading);
    }
  } catch (const ControlError& e) {
    failure = e.what();
  }
  link.Disconnect();  // a small controller may serve one connection at a time: never hold one
  last.read = true;
  last.up = failure.empty();
  last.failure = failure;
  last.time = std::chrono::system_clock::now();
  last.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  co_return last;
}

void Readings::Watch(const std::vector<std::string>& names) {
  std::lock_guard lock(mutex_);
  std::map<std::string, ControllerReading> kept;
  for (const std::string& name : names) {
    const auto found = readings_.find(name);
    if (found != readings_.end()) {
      kept.insert(*found);
    } else {
      kept[name].name = name;
    }
  }
  readings_ = std::move(kept);
}

void Readings::Store(const ControllerReading& reading, bool counted) {
  std::lock_guard lock(mutex_);
  const auto found = readings_.find(reading.name);
  if (found == readings_.end()) return;  // no longer watched
  // The counts are the store's own: reads and switches of other threads since `reading` was
  // taken stay counted.
  auto reads = std::move(found->second.reads);
  auto switches = std::move(found->second.switches);
  found->second = reading;
  found->second.reads = std::move(reads);
  found->second.switches = std::move(switches);
  if (counted) ++found->second.reads[reading.up ? "ok" : "failed"];
}

void Readings::CountSwitch(const std::string& name, const std::string& action,
                           const std::string& result) {
  std::lock_guard lock(mutex_);
  const auto found = readings_.find(name);
  if (found != readings_.end()) ++found->second.switches[{action, result}];
}

std::optional<ControllerReading> Readings::Of(const std::string& name) const {
  std::lock_guard lock(mutex_);
  const auto found = readings_.find(name);
  if (found == readings_.end()) return std::nullopt;
  return found->second;
}

std::vector<ControllerReading> Readings::All() const {
  std::lock_guard lock(mutex_);
  std::vector<ControllerReading> all;
  all.reserve(readings_.size());
  for (const auto& [name, reading] : readings_) all.push_back(reading);
  return all;
}

}  // namespace zvk::serve
