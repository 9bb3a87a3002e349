#include <sys/prctl.h>

#include "platform/Process.h"

namespace zvk {

void ProtectFromMemoryDumps() { prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }

}  // namespace zvk
