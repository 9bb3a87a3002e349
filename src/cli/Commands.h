#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <string>

#include "cli/ControllerStatus.h"

namespace zvk {

enum class OutletAction { On, Off, Toggle, Cycle };

struct OutletCommand {
  OutletAction action = OutletAction::On;
  std::string outlets;  ///< "3", "1,3,5-7" or "all"
  /// How long to read the status back for the outlets to show the requested state; zero skips
  /// the read-back.
  std::chrono::milliseconds wait{10000};
  bool dryRun = false;
  bool json = false;
};

/// Switches or cycles outlets in the dialect of the identified controller, then reads the
/// status back and prints the outlets' states. Throws CommandFailure (after printing the states)
/// when the controller did not reach the requested state in time, std::invalid_argument for an
/// outlet list that names no outlets.
void RunOutletCommand(HttpClient& client, const Connection& connection,
                      const OutletCommand& command, std::ostream& out);

struct ResetCommand {
  bool all = false;  ///< Reset All; otherwise Reset Names
  bool dryRun = false;
  std::string linkBaseAddress;
};

using Sleep = std::function<void(std::chrono::milliseconds)>;

/// Posts the factory defaults in the order and with the pauses the window uses. A failed post is
/// reported on `err` and the rest go on; CommandFailure at the end says how many failed. A
/// failed switch-all-off ends Reset All before any post, as in the window.
void RunResetCommand(HttpClient& client, const Connection& connection, const ResetCommand& command,
                     const Sleep& sleep, std::ostream& out, std::ostream& err);

/// Starts the controller's script at a line "000" to "127" (one to three digits). Throws
/// std::invalid_argument for another line.
void RunScriptCommand(HttpClient& client, const Connection& connection, const std::string& line,
                      bool dryRun, std::ostream& out);

}  // namespace zvk
