#pragma once

#include <chrono>
#include <functional>

namespace zvk {

/// Ctrl-C and SIGTERM (on Windows the console's Ctrl-C, Ctrl-Break and close), counted for the
/// whole process from CatchInterruptions() on instead of ending it, so a command that has
/// switched outlets off can switch them back on and say so before it ends.
void CatchInterruptions();

/// How many interruptions have come; 0 before CatchInterruptions().
int Interruptions();

/// The name of the first interruption ("SIGINT", "SIGTERM"); empty before one came.
const char* FirstInterruption();

/// A descriptor that turns readable once more than `seen` interruptions have come, for a wait
/// on many sockets at once; -1 where there is none (on Windows, or for `seen` past the second,
/// or before CatchInterruptions()).
int InterruptionFd(int seen);

/// Called whenever an interruption comes, where it can be (on Windows, from the console's
/// thread; a POSIX signal handler calls nothing): to wake a wait that has no descriptor for it.
/// Empty: none.
void SetInterruptionWaker(std::function<void()> waker);

}  // namespace zvk
