#include "platform/Process.h"

namespace zvk {

// Windows keeps other users' processes out of this one's memory, and a crash report goes to the
// same user; there is no per-process switch to refuse a dump by that user.
void ProtectFromMemoryDumps() {}

std::size_t RaiseOpenFileLimit() { return 65536; }

}  // namespace zvk
