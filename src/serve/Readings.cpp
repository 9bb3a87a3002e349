/*
 * Brings one controller's reading up to date over the network and sets up its counters.
 * ReadController works on the copy it is given and returns it; a ControlError becomes the
 * reading's failure text instead of reaching the caller. Fields it does not touch, such as the
 * counters and commandable outlets, pass through as they came.
 */
#include "serve/Readings.h"

#include "control/ControllerStatus.h"
#include "control/Failure.h"
#include "control/Switching.h"
#include "link/CodePage.h"

namespace zvk::serve {
namespace {

// Names arrive in the controller's code page; everything zvkd says is UTF-8.
void Take(ControllerReading& r, const StatusReading& reading) {
  r.controllerName = Cp1252ToUtf8(reading.controllerName);
  // Each outlet is copied whole first, then its name is overwritten with the converted one.
  for (std::size_t i = 0; i < r.outlets.size(); ++i) {
    r.outlets[i] = reading.outlets[i];
    r.outlets[i].name = Cp1252ToUtf8(reading.outlets[i].name);
  }
}

}  // namespace

Task<ControllerReading> ReadController(AsyncLink& link, const Connection& connection,
                                       ControllerReading last) {
  const auto start = std::chrono::steady_clock::now();
  // An up controller can still have type 0: Station::Take clears it when the address changes,
  // which forces a new identification.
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
  // After a failure the model, names and outlets of the last good read stay in place; up tells
  // whether they are current.
  last.failure = failure;
  last.time = std::chrono::system_clock::now();
  last.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  co_return last;
}

void SeedCounters(ControllerReading& reading, bool switchable) {
  // try_emplace leaves a count that exists alone, so calling this again after a reload resets
  // nothing.
  for (const char* result : {"ok", "failed"}) reading.reads.try_emplace(result, 0);
  if (!switchable) return;
  for (const OutletAction action : {OutletAction::On, OutletAction::Off, OutletAction::Cycle}) {
    for (const char* result :
         {"ok", "auth", "network", "controller", "refused", "interrupted", "unrecorded"}) {
      reading.switches.try_emplace({ActionName(action), result}, 0);
    }
  }
}

}  // namespace zvk::serve
