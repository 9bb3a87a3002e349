#include <windows.h>

#include <atomic>

#include "platform/Interruptions.h"

namespace zvk {
namespace {

// An event per interruption a waiter may wait for (the first, the second), set for good once it
// has come.
constexpr int kLevels = 2;
HANDLE levels[kLevels] = {nullptr, nullptr};
std::atomic<int> count{0};
std::atomic<DWORD> first{~DWORD{0}};

BOOL WINAPI OnInterruption(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  DWORD expected = ~DWORD{0};
  first.compare_exchange_strong(expected, event);
  const int n = ++count;
  if (n <= kLevels) SetEvent(levels[n - 1]);
  return TRUE;  // the process goes on, to finish what it must
}

}  // namespace

void CatchInterruptions() {
  for (HANDLE& level : levels) {
    if (level == nullptr) level = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  SetConsoleCtrlHandler(OnInterruption, TRUE);
}

int Interruptions() { return count; }

const char* FirstInterruption() {
  switch (first.load()) {
    case CTRL_C_EVENT:
      return "Ctrl-C";
    case CTRL_BREAK_EVENT:
      return "Ctrl-Break";
    case CTRL_CLOSE_EVENT:
      return "the console's closing";
    default:
      return "";
  }
}

bool WaitUnlessInterrupted(std::chrono::milliseconds duration, int seen) {
  if (count > seen) return false;
  if (seen >= kLevels || levels[seen] == nullptr) {
    Sleep(static_cast<DWORD>(duration.count()));
  } else {
    WaitForSingleObject(levels[seen], static_cast<DWORD>(duration.count()));
  }
  return count <= seen;
}

}  // namespace zvk
