#pragma once

#include <string>

namespace zvk {

/// The terminal a person types at. Abstract so that tests can play one on a pseudo-terminal.
class Terminal {
 public:
  virtual ~Terminal() = default;
  /// Shows `prompt` and reads one line without echoing it; the line end is not returned.
  virtual std::string ReadSecret(const std::string& prompt) = 0;
};

#ifdef _WIN32
/// The console of the process: echo is off while the secret is typed and restored afterwards.
class ConsoleTerminal final : public Terminal {
 public:
  std::string ReadSecret(const std::string& prompt) override;
};
#else
/// A terminal on file descriptors (zvk opens /dev/tty): echo is off while the secret is typed
/// and restored afterwards, also when reading fails.
class TtyTerminal final : public Terminal {
 public:
  TtyTerminal(int inFd, int outFd) : inFd_(inFd), outFd_(outFd) {}
  std::string ReadSecret(const std::string& prompt) override;

 private:
  int inFd_;
  int outFd_;
};
#endif

}  // namespace zvk
