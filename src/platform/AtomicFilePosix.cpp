#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/AtomicFile.h"

namespace zvk {
namespace {

namespace fs = std::filesystem;

// ".NAME." followed by mkstemp's six characters.
std::string TemporaryPrefix(const fs::path& target) {
  return "." + target.filename().string() + ".";
}

bool IsOurTemporary(const fs::path& candidate, const fs::path& target) {
  const std::string name = candidate.filename().string();
  const std::string prefix = TemporaryPrefix(target);
  return name.size() == prefix.size() + 6 && name.starts_with(prefix);
}

// A writer holds a lock on its temporary file until it is renamed, so a file we can lock is one
// whose writer died.
void RemoveStaleTemporaries(const fs::path& target) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(target.parent_path(), error)) {
    if (!IsOurTemporary(entry.path(), target)) continue;
    const int fd = open(entry.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) unlink(entry.path().c_str());
    close(fd);
  }
}

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A locked temporary file that is still the one under its name (a cleaner may have taken the
// name between creating and locking it); -1 when none could be made.
int LockedTemporary(const fs::path& target, std::string& path) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    path = (target.parent_path() / (TemporaryPrefix(target) + "XXXXXX")).string();
    const int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat opened {
    }, named{};
    if (flock(fd, LOCK_EX) == 0 && fstat(fd, &opened) == 0 && stat(path.c_str(), &named) == 0 &&
        opened.st_ino == named.st_ino && opened.st_dev == named.st_dev) {
      return fd;
    }
    close(fd);
  }
  return -1;
}

bool FlushFolder(const fs::path& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool flushed = fsync(fd) == 0;
  close(fd);
  return flushed;
}

}  // namespace

bool ReplaceFileAtomically(const fs::path& target, std::string_view text) {
  std::error_code ignored;
  fs::create_directories(target.parent_path(), ignored);
  RemoveStaleTemporaries(target);
  std::string temporary;
  const int fd = LockedTemporary(target, temporary);
  if (fd < 0) return false;
  bool written = fchmod(fd, S_IRUSR | S_IWUSR) == 0 && WriteAll(fd, text) && fsync(fd) == 0;
  written = written && std::rename(temporary.c_str(), target.c_str()) == 0;
  if (!written) unlink(temporary.c_str());
  close(fd);  // releases the lock, after the rename
  return written && FlushFolder(target.parent_path());
}

}  // namespace zvk
