/*
 * Turns off memory dumps for the whole process and raises its limit of open files.
 */
#include <sys/prctl.h>
#include <sys/resource.h>

#include <algorithm>

#include "platform/Process.h"

namespace zvk {

void ProtectFromMemoryDumps() { prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }

std::size_t RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  // A hard limit of 4096 gives 4096, an unlimited one 65536; a higher soft limit is never lowered.
  const rlim_t wanted = std::min<rlim_t>(limit.rlim_max, 65536);
  if (limit.rlim_cur < wanted) {
    rlimit raised = limit;
    raised.rlim_cur = wanted;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace zvk
