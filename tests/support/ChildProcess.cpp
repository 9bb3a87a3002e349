/*
 * Runs a program with its input, output and errors tied to files in a temporary directory, so a
 * child that writes much never blocks on a full pipe. The constructor starts it, Wait reaps it,
 * and Out and Err read the files, which are complete once the child has ended. While pid_ is
 * positive the child is not yet reaped, and the destructor then kills it.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace zvk::test {

ChildProcess::ChildProcess(const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment,
                           const std::string& input) {
  // Written before the start, since the child opens it for reading only and does not create it.
  TempDir::Write(dir_.Path() / "in", input);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, (dir_.Path() / "in").c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (dir_.Path() / "out").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, (dir_.Path() / "err").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string text = *variable;
    // Inherited variables that the caller sets are left out, so no name occurs twice in the
    // child's environment.
    if (!environment.contains(text.substr(0, text.find('=')))) variables.push_back(text);
  }
  for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
  // The pointers borrow from the strings, so both string lists must be complete by now and outlive
  // the spawn. Each array ends with a null pointer, as posix_spawn requires.
  std::vector<char*> argv, envp;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  for (const std::string& v : variables) envp.push_back(const_cast<char*>(v.c_str()));
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  const int failed = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  // Released before the check, so the throw leaks nothing.
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error("cannot start " + arguments.front());
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    // Reaping after the kill keeps a zombie from staying behind.
    waitpid(pid_, nullptr, 0);
  }
}

void ChildProcess::Signal(int signal) { kill(pid_, signal); }

// Polls every 10 ms and returns the exit code, or 128 plus the signal number, such as 143 for
// SIGTERM (15). At the limit it kills the child and returns -1, which no exit code can equal.
int ChildProcess::Wait(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ChildProcess::Out() const { return TempDir::Read(dir_.Path() / "out"); }

std::string ChildProcess::Err() const { return TempDir::Read(dir_.Path() / "err"); }

}  // namespace zvk::test
