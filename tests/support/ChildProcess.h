#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace zvk::test {

/// One of the project's programs run for real, as a person or a daemon runs it: its own
/// process, standard input from a string, standard output and error kept, real signals.
class ChildProcess {
 public:
  /// Starts `arguments[0]` with the rest as its arguments, and `environment` added to this
  /// process's. Throws std::runtime_error when it cannot be started.
  ChildProcess(const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment = {},
               const std::string& input = "");
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void Signal(int signal);
  /// Its exit status once it has ended; -1 (and it is killed) when it had not within `limit`.
  int Wait(std::chrono::milliseconds limit);
  std::string Out() const;
  std::string Err() const;

 private:
  TempDir dir_;
  pid_t pid_ = -1;
};

}  // namespace zvk::test
