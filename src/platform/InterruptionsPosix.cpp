#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/Interruptions.h"

namespace zvk {
namespace {

// A pipe per interruption a waiter may wait for (the first, the second): the handler writes a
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

bool WaitUnlessInterrupted(std::chrono::milliseconds duration, int seen) {
  if (count > seen) return false;
  if (seen >= kLevels || levels[seen][0] < 0) {
    std::this_thread::sleep_for(duration);  // nobody counts, or no further level to wait for
    return count <= seen;
  }
  pollfd wanted{levels[seen][0], POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + duration;
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || count > seen) break;
    if (poll(&wanted, 1, static_cast<int>(left.count())) > 0) break;
  }
  return count <= seen;
}

}  // namespace zvk
