#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "platform/Interruptions.h"

namespace zvk {
namespace {

// A pipe per interruption a wait may end at (the first, the second): the handler writes a
// byte, and the pipe stays readable for every waiter from then on.
constexpr int kLevels = 2;
int levels[kLevels][2] = {{-1, -1}, {-1, -1}};
std::atomic<int> count{0};
std::atomic<int> first{0};

void OnInterruption(int signal) {
  int expected = 0;
  first.compare_exchange_strong(expected, signal);
  const int n = ++count;
  if (n <= kLevels) {
    const char byte = 1;
    [[maybe_unused]] const auto written = write(levels[n - 1][1], &byte, 1);
  }
}

}  // namespace

void CatchInterruptions() {
  for (auto& level : levels) {
    if (level[0] < 0 && pipe2(level, O_CLOEXEC) != 0) return;
  }
  struct sigaction action {};
  action.sa_handler = OnInterruption;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int Interruptions() { return count; }

const char* FirstInterruption() {
  switch (first.load()) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    default:
      return "";
  }
}

int InterruptionFd(int seen) { return seen >= 0 && seen < kLevels ? levels[seen][0] : -1; }

// A signal handler may call nothing but the async-signal-safe; waits here use InterruptionFd.
void SetInterruptionWaker(std::function<void()>) {}

}  // namespace zvk
