#include <windows.h>

#include <atomic>
#include <mutex>

#include "platform/Interruptions.h"

namespace zvk {
namespace {

std::atomic<int> count{0};
std::atomic<DWORD> first{~DWORD{0}};
std::mutex wakerMutex;
std::function<void()> waker;

BOOL WINAPI OnInterruption(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  DWORD expected = ~DWORD{0};
  first.compare_exchange_strong(expected, event);
  ++count;
  // The console calls from a thread of its own: the loop's wait is woken from here.
  const std::lock_guard lock(wakerMutex);
  if (waker) waker();
  return TRUE;  // the process goes on, to finish what it must
}

}  // namespace

void CatchInterruptions() { SetConsoleCtrlHandler(OnInterruption, TRUE); }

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

int InterruptionFd(int) { return -1; }

void SetInterruptionWaker(std::function<void()> wake) {
  const std::lock_guard lock(wakerMutex);
  waker = std::move(wake);
}

}  // namespace zvk
