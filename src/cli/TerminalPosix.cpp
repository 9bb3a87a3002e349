/*
 * Reads one secret line from a terminal descriptor with echo switched off and passes it through
 * PasswordLine. The echo guard sits in an inner scope, so the terminal has its old settings back
 * before PasswordLine runs or an exception leaves.
 */
#include <termios.h>
#include <unistd.h>

#include <utility>

#include "cli/Terminal.h"
#include "control/Failure.h"
#include "settings/PasswordFile.h"

namespace zvk {
namespace {

void WriteAll(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Echo off for its lifetime; the previous settings come back on every way out.
class EchoOff {
 public:
  explicit EchoOff(int fd) : fd_(fd), saved_(tcgetattr(fd, &before_) == 0) {
    if (!saved_) return;
    termios quiet = before_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // ECHONL still echoes the line end while ECHO is off, so the cursor moves on after Enter; it
    // works only together with ICANON.
    quiet.c_lflag |= ICANON | ECHONL;
    tcsetattr(fd_, TCSAFLUSH, &quiet);
  }
  ~EchoOff() {
    if (saved_) tcsetattr(fd_, TCSAFLUSH, &before_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  int fd_;
  termios before_{};
  bool saved_;
};

}  // namespace

std::string TtyTerminal::ReadSecret(const std::string& prompt) {
  std::string line;
  {
    const EchoOff quiet(inFd_);
    WriteAll(outFd_, prompt);
    char c = 0;
    while (read(inFd_, &c, 1) == 1 && c != '\n') {
      // Checked before appending: a line of exactly kMaxPasswordLine characters is accepted, one
      // more throws.
      if (line.size() == kMaxPasswordLine) {
        throw Usage(PasswordLineTooLong("what was typed"));
      }
      line += c;
    }
  }
  return PasswordLine(std::move(line));
}

}  // namespace zvk
