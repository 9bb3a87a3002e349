#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/AppendFile.h"

namespace zvk {

struct AppendFile::Handle {
  int fd = -1;
};

namespace {

// strerror's words as the end of a sentence: "is a directory", "permission denied".
std::string Words(int error) {
  std::string words = std::strerror(error);
  if (!words.empty())
    words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
  return words;
}

const char* KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

AppendFile::AppendFile(const std::filesystem::path& file) : handle_(std::make_unique<Handle>()) {
  // A write past the file-size limit is then EFBIG, said like any other, not SIGXFSZ's death.
  signal(SIGXFSZ, SIG_IGN);
  // What it is, said before opening it (a FIFO without a reader would say only "no such device").
  struct stat found {};
  if (lstat(file.c_str(), &found) == 0) {
    if (S_ISLNK(found.st_mode))
      throw AppendFileError("it is a symbolic link, which is not followed");
    if (!S_ISREG(found.st_mode)) {
      throw AppendFileError(std::string("it is ") + KindOf(found.st_mode) + ", not a regular file");
    }
  }
  handle_->fd =
      open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (handle_->fd < 0) {
    if (errno == ELOOP) throw AppendFileError("it is a symbolic link, which is not followed");
    throw AppendFileError(Words(errno));
  }
  struct stat info {};
  if (fstat(handle_->fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const std::string kind = KindOf(info.st_mode);
    close(handle_->fd);
    handle_->fd = -1;
    throw AppendFileError("it is " + kind + ", not a regular file");
  }
}

AppendFile::~AppendFile() {
  if (handle_->fd >= 0) close(handle_->fd);
}

// A line that would pass the file-size limit is refused whole: written in part, it would leave a
// broken line in the file.
std::string AppendFile::Append(std::string_view line) {
  rlimit limit{};
  struct stat info {};
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      fstat(handle_->fd, &info) == 0 &&
      static_cast<rlim_t>(info.st_size) + line.size() > limit.rlim_cur) {
    return Words(EFBIG);
  }
  ssize_t written = -1;
  do {
    written = write(handle_->fd, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
  if (written < 0) return Words(errno);
  if (static_cast<std::size_t>(written) != line.size()) return "the disk took only part of it";
  return "";
}

}  // namespace zvk
