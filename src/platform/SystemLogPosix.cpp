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
  syslog(failed ? LOG_WARNING : LOG_NOTICE, "%s", line.c_str());
}

std::string AppendWhole(const std::filesystem::path& file, std::string_view line) {
  const int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::strerror(errno);
  const ssize_t written = write(fd, line.data(), line.size());
  const int error = errno;
  const bool closed = close(fd) == 0;
  if (written < 0) return std::strerror(error);
  if (static_cast<std::size_t>(written) != line.size()) return "the disk took only part of it";
  return closed ? "" : std::strerror(errno);
}

}  // namespace zvk
