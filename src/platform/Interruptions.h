#pragma once

#include <chrono>

namespace zvk {

/// Ctrl-C and SIGTERM (on Windows the console's Ctrl-C, Ctrl-Break and close), counted for the
/// whole process from CatchInterruptions() on instead of ending it, so a command that has
/// switched outlets off can switch them back on and say so before it ends.
void CatchInterruptions();

/// How many interruptions have come; 0 before CatchInterruptions().
int Interruptions();

/// The name of the first interruption ("SIGINT", "SIGTERM"); empty before one came.
const char* FirstInterruption();

/// Waits `duration` unless more than `seen` interruptions come first (at once when they already
/// have); false when they did.
bool WaitUnlessInterrupted(std::chrono::milliseconds duration, int seen);

}  // namespace zvk
