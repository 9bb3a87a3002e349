#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "control/ControllerStatus.h"
#include "control/Failure.h"
#include "control/Request.h"
#include "outlets/OutletList.h"

namespace zvk {

enum class OutletAction { On, Off, Toggle, Cycle };

/// "on", "off", "toggle" or "cycle".
const char* ActionName(OutletAction action);

/// What switching on one controller will do: the outlets asked for, those already in the state
/// asked for, what each of the others should end as, and the requests that get them there.
struct SwitchPlan {
  OutletAction action = OutletAction::On;
  std::vector<int> requested;
  std::vector<int> already;
  std::vector<int> locked;      ///< outlets "all" left as they are, being locked
  std::map<int, bool> targets;  ///< outlet -> on
  std::vector<std::string> paths;
};

/// Plans a switch in the dialect of the identified controller. "on all" and "off all" go out as
/// one request and are refused where the model is not offered them, as the window disables
/// its buttons; "all" leaves out the locked outlets, and for a cycle those that are off.
/// Throws ControlError: Usage for an outlet name that matches none or several, Refused for a
/// locked outlet, an outlet to cycle that is off, or a command the model is not offered.
SwitchPlan PlanSwitch(const ControllerStatus& status, OutletAction action,
                      const OutletSelection& selection);

/// Sends the plan's requests. Throws ControlError.
Task<void> SendPlan(AsyncLink& link, const Connection& connection, const SwitchPlan& plan);

/// Reads the status `first` after the switch (`interval` when not given), then every `interval`,
/// until the outlets show their targets, `wait` is over or an interruption stops it; `status`
/// ends as the last reading. True when they got there. Throws ControlError.
Task<bool> ReadBack(AsyncLink& link, const Connection& connection,
                    const std::map<int, bool>& targets, std::chrono::milliseconds wait,
                    ControllerStatus& status,
                    std::chrono::milliseconds interval = std::chrono::milliseconds(500),
                    std::optional<std::chrono::milliseconds> first = std::nullopt);

struct SwitchRequest {
  OutletAction action = OutletAction::On;
  std::string outlets;  ///< as typed: "3", "1,3,5-7", "all", names
  /// How long to read the status back for the outlets to show the requested state; zero sends
  /// and reads nothing back.
  std::chrono::milliseconds wait{10000};
  bool dryRun = false;
  /// How soon after the requests the status is first read back; every 500 ms after that. A
  /// person's command gives the relays that long; a hub that shows the state at once reads
  /// straight away.
  std::chrono::milliseconds firstReadBack{500};
};

/// What a switch did on one controller.
struct SwitchResult {
  SwitchPlan plan;
  ControllerStatus status;    ///< the read-back; the reading before, when none was made
  std::vector<Request> sent;  ///< or, in a dry run, what would have been sent
  bool dryRun = false;
  bool readBack = false;
  bool reached = false;
  std::chrono::milliseconds wait{0};
  /// Set when the controller did not reach the requested state within the wait.
  std::optional<ControlError> failure;
};

/// What a switch of "all" left out for being locked, as a sentence ("Outlet 8 (Spare) is locked
/// and stayed off."); empty when it left out none.
std::string LockedNote(const SwitchResult& result);

/// Reads the status, plans, sends and reads back. Throws ControlError (the selection's mistakes
/// as Usage before any request; Interrupted when an interruption stops it before anything was
/// sent). An interruption once something was sent is the result's failure, saying so.
Task<SwitchResult> RunSwitch(AsyncLink& link, const Connection& connection,
                             const SwitchRequest& request);

/// "Outlet 3" or "Outlets 1, 3 and 5".
std::string OutletNaming(const std::vector<int>& outlets);

/// Seconds with one decimal: "0.6 s", "10 s".
std::string SecondsText(std::chrono::milliseconds duration);

}  // namespace zvk
