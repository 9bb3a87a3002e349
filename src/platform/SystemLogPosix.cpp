/*
 * Names the effective user from the account database and writes lines to syslog, opened on first
 * use.
 */
#include <fcntl.h>
#include <pwd.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/SystemLog.h"

namespace zvk {

std::string LocalUserName() {
  const uid_t uid = geteuid();
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // An unknown uid also returns 0, but leaves found null.
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return "uid " + std::to_string(uid);
}

void ToSystemLog(const std::string& line, bool failed) {
  static const bool opened = [] {
    openlog("zvk", LOG_PID, LOG_USER);
    return true;
  }();
  (void)opened;
  // The fixed format keeps percent signs in the line literal.
  syslog(failed ? LOG_WARNING : LOG_NOTICE, "%s", line.c_str());
}

}  // namespace zvk
