/*
 * Switches outlets on one controller and checks that they followed. RunSwitch parses the typed
 * selection before any request, reads the status, lets PlanSwitch turn both into target states and
 * URL paths, sends these with SendPlan and polls with ReadBack. Planning makes no requests, so a
 * dry run can return the plan as it stands. Outlet numbers run from 1, while the reading's outlets
 * are indexed from 0. The tasks take references, so whatever a caller passes by reference has to
 * live until the task ends.
 */
#include "control/Switching.h"

#include <stdexcept>

#include "outlets/OutletUrls.h"
#include "status/ModelTable.h"

namespace zvk {
namespace {

using Clock = std::chrono::steady_clock;

// True only for a bare "all" with on or off, which goes out as one request; "all" with toggle or
// cycle needs a path per outlet.
bool SwitchesAll(const OutletSelection& selection, OutletAction action) {
  return selection.all && selection.numbers.empty() && selection.names.empty() &&
         (action == OutletAction::On || action == OutletAction::Off);
}

// Whether the outlet ends on; nullopt where it is left out.
std::optional<bool> Target(const OutletStatus& outlet, int n, OutletAction action, bool all) {
  if (all && outlet.locked) return std::nullopt;  // the controller keeps locked outlets as they are
  // An outlet asked for by number or name must not be skipped silently, so here a lock refuses the
  // whole plan.
  if (outlet.locked)
    throw ControlError(FailureKind::Refused,
                       OutletNaming({n}) + " is locked and cannot be switched.");
  if (action == OutletAction::Cycle && !outlet.on) {
    if (all) return std::nullopt;
    throw ControlError(FailureKind::Refused,
                       OutletNaming({n}) + " is off; only an outlet that is on can be cycled.");
  }
  // Toggle is settled here from the reading, so an outlet that is on gets the target off. A cycled
  // outlet gets the target on, the state it should end in.
  return action == OutletAction::Toggle ? !outlet.on : action != OutletAction::Off;
}

// Names can be matched only once the status has been read, so a bad one surfaces here as Usage,
// after the first request.
std::vector<int> Resolve(const ControllerStatus& status, const OutletSelection& selection) {
  try {
    return ResolveOutlets(selection, status.OutletNames());
  } catch (const std::invalid_argument& e) {
    throw ControlError(FailureKind::Usage, e.what());
  }
}

}  // namespace

const char* ActionName(OutletAction action) {
  switch (action) {
    case OutletAction::On:
      return "on";
    case OutletAction::Off:
      return "off";
    case OutletAction::Toggle:
      return "toggle";
    case OutletAction::Cycle:
      return "cycle";
  }
  return "on";
}

std::string OutletNaming(const std::vector<int>& outlets) {
  std::string text = outlets.size() == 1 ? "Outlet " : "Outlets ";
  for (std::size_t i = 0; i < outlets.size(); ++i) {
    if (i > 0) text += i + 1 == outlets.size() ? " and " : ", ";
    text += std::to_string(outlets[i]);
  }
  return text;
}

// Cuts to tenths without rounding and drops a zero tenth: 1250 ms gives "1.2 s", 10000 ms gives
// "10 s".
std::string SecondsText(std::chrono::milliseconds duration) {
  const auto tenths = duration.count() / 100;
  return std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : "") +
         " s";
}

SwitchPlan PlanSwitch(const ControllerStatus& status, OutletAction action,
                      const OutletSelection& selection) {
  const bool switchAll = SwitchesAll(selection, action);
  if (switchAll) {
    if (const std::string why = WhyNotOffered(ModelCommand::SwitchAll, status.type); !why.empty()) {
      throw ControlError(FailureKind::Refused, why);
    }
  }
  SwitchPlan plan{action, Resolve(status, selection), {}, {}, {}, {}};
  for (const int n : plan.requested) {
    const OutletStatus& outlet = status.reading.outlets.at(static_cast<std::size_t>(n - 1));
    const auto on = Target(outlet, n, action, selection.all);
    if (!on) {
      if (outlet.locked) plan.locked.push_back(n);
      continue;
    }
    // A cycle has to be sent although the outlet is already on, so it never counts as already
    // done.
    if (action != OutletAction::Cycle && outlet.on == *on) {
      plan.already.push_back(n);
    } else {
      plan.targets[n] = *on;
    }
  }
  // With no targets the paths stay empty, and RunSwitch returns without sending or waiting.
  if (plan.targets.empty()) return plan;
  if (switchAll) {
    // One path serves all outlets, even if only one of eight has to change; targets still lists
    // just those to wait for.
    plan.paths = {AllOutletsPath(status.type, action == OutletAction::On)};
    return plan;
  }
  for (const auto& [n, on] : plan.targets) {
    plan.paths.push_back(action == OutletAction::Cycle ? CyclePath(status.type, n)
                                                       : OutletPath(status.type, n, on));
  }
  return plan;
}

std::string LockedNote(const SwitchResult& result) {
  const std::vector<int>& locked = result.plan.locked;
  if (locked.empty()) return "";
  if (locked.size() == 1) {
    const OutletStatus& outlet =
        result.status.reading.outlets.at(static_cast<std::size_t>(locked.front() - 1));
    return OutletNaming(locked) + (outlet.name.empty() ? "" : " (" + outlet.name + ")") +
           " is locked and stayed " + (outlet.on ? "on." : "off.");
  }
  return OutletNaming(locked) + " are locked and stayed as they were.";
}

Task<void> SendPlan(AsyncLink& link, const Connection& connection, const SwitchPlan& plan) {
  for (const std::string& path : plan.paths) {
    try {
      co_await link.Get(connection.Url(path, true));
    } catch (const HttpError& e) {
      throw FromHttpError(e);
    }
  }
}

Task<bool> ReadBack(AsyncLink& link, const Connection& connection,
                    const std::map<int, bool>& targets, std::chrono::milliseconds wait,
                    ControllerStatus& status, std::chrono::milliseconds interval,
                    std::optional<std::chrono::milliseconds> first) {
  const auto reached = [&] {
    for (const auto& [n, on] : targets) {
      if (status.reading.outlets.at(static_cast<std::size_t>(n - 1)).on != on) return false;
    }
    return true;
  };
  const auto deadline = Clock::now() + wait;
  std::chrono::milliseconds next = first.value_or(interval);
  // The body runs before the deadline is tested, so even a zero wait gets one reading. With a wait
  // of 1200 ms, an interval of 500 ms and quick answers, readings start about 500, 1000 and 1200
  // ms in.
  do {
    // Rounding up keeps the last sleep from ending just short of the deadline, which would bring
    // one more reading.
    const auto pause = std::chrono::ceil<std::chrono::milliseconds>(
        std::min<Clock::duration>(next, deadline - Clock::now()));
    next = interval;
    const bool waited =
        co_await link.GetLoop().Sleep(std::max(pause, std::chrono::milliseconds(0)));
    if (!waited) co_return false;
    status.reading = co_await ReadOutlets(link, connection);
    if (reached()) co_return true;
  } while (Clock::now() < deadline);
  co_return false;
}

Task<SwitchResult> RunSwitch(AsyncLink& link, const Connection& connection,
                             const SwitchRequest& request) {
  const Interrupt& interrupt = link.GetLoop().GetInterrupt();
  // A daemon going down stops its loop as an interruption stops a command.
  const auto stopped = [&] { return interrupt.Requested() || link.GetLoop().Stopping(); };
  const auto why = [&] {
    return interrupt.Requested() ? interrupt.Sentence() : std::string("Stopped");
  };
  OutletSelection selection;
  try {
    selection = ParseOutletSelection(request.outlets);
  } catch (const std::invalid_argument& e) {
    throw ControlError(FailureKind::Usage, e.what());
  }
  SwitchResult result;
  result.status = co_await ReadControllerStatus(link, connection);
  result.plan = PlanSwitch(result.status, request.action, selection);
  result.dryRun = request.dryRun;
  result.wait = request.wait;
  for (const std::string& path : result.plan.paths) result.sent.push_back({"GET", path, ""});
  if (request.dryRun || result.plan.targets.empty()) co_return result;

  try {
    co_await SendPlan(link, connection, result.plan);
  } catch (const ControlError& e) {
    if (e.Kind() != FailureKind::Interrupted) throw;
    throw ControlError(FailureKind::Interrupted,
                       why() + " while switching: some outlets may be switched.");
  }
  if (request.wait.count() == 0) co_return result;
  result.readBack = true;
  try {
    result.reached =
        co_await ReadBack(link, connection, result.plan.targets, request.wait, result.status,
                          std::chrono::milliseconds(500), request.firstReadBack);
  } catch (const ControlError& e) {
    // The switch has been sent by now, so an interruption must not throw the result away; it
    // becomes the result's failure below.
    if (e.Kind() != FailureKind::Interrupted) throw;
  }
  link.Disconnect();
  // Tested before reached, since an interrupted wait also leaves reached false and would otherwise
  // be blamed on the controller.
  if (stopped()) {
    result.failure =
        ControlError(FailureKind::Interrupted,
                     why() + " before the outlets were read back; the switch was sent.");
  } else if (!result.reached) {
    result.failure = ControlError(FailureKind::Controller,
                                  "The controller did not reach the requested state within " +
                                      SecondsText(request.wait) + ".");
  }
  co_return result;
}

}  // namespace zvk
