#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <coroutine>
#include <cstddef>
#include <functional>
#include <map>
#include <stdexcept>
#include <vector>

#include "control/Interrupt.h"
#include "link/CurlEasy.h"
#include "link/Task.h"

namespace zvk {

/// One thread's waits for many controllers at once: every request of every controller, every
/// pause, and the interruptions, in one curl_multi_poll that wakes only when a socket stirs or
/// the nearest deadline comes (a pause's end, a request's silence or whole limit). Tasks run on
/// it until they await a request or a pause, and go on when it is over.
class Loop {
 public:
  using Clock = std::chrono::steady_clock;

  /// `interrupt` may stop requests and pauses (see Interrupt); `pause`, when given, makes the
  /// fixed pauses of a command instead of waiting for them (tests record them).
  explicit Loop(Interrupt interrupt = {},
                std::function<void(std::chrono::milliseconds)> pause = nullptr);
  ~Loop();
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  /// Runs the tasks, at most `atOnce` of them at a time (the rest wait their turn), until every
  /// one has ended. Each keeps its result or exception for whoever reads it.
  void Run(std::vector<Task<void>>& tasks, std::size_t atOnce);
  /// Runs one task to its end and gives its result (or throws what it threw).
  template <typename T>
  T RunOne(Task<T> task) {
    task.Start();
    while (!task.Done() && Turn()) {
    }
    if (!task.Done()) throw std::logic_error("a task waits for nothing the loop knows");
    return task.Result();
  }

  const Interrupt& GetInterrupt() const { return interrupt_; }

  /// From any thread: stops every request and pause of the loop as an interruption does, now
  /// and from now on (a daemon going down).
  void Stop();
  bool Stopping() const { return stopping_; }

  /// A wait of `duration` on the loop; resumes with true when it is over, or with false as soon
  /// as an interruption asks the command to stop (at once when it already has).
  class SleepAwaiter;
  SleepAwaiter Sleep(std::chrono::milliseconds duration);
  /// A fixed pause of a command (between posts, before switching back on): made by the pause of
  /// the constructor where one was given, else as Sleep.
  SleepAwaiter Pause(std::chrono::milliseconds duration);

  /// A fixed pause (as Pause) while no task runs: until it is over or an interruption ends it.
  void PauseOutsideTasks(std::chrono::milliseconds duration);

  /// The request `easy` has been set up for, on the loop; resumes with how it ended: its code,
  /// or `aborted` when an interruption stopped it.
  struct Outcome {
    CURLcode code = CURLE_OK;
    bool aborted = false;
  };
  class TransferAwaiter;
  TransferAwaiter Perform(CurlEasy& easy);

  /// The most requests the process's file descriptors allow under way at once (the limit raised
  /// to what the system permits), less a reserve for everything else.
  static std::size_t MostAtOnce();

 private:
  struct Timer {
    Clock::time_point due;
    std::coroutine_handle<> waiting;
    bool* interrupted;
  };
  struct Active {
    CurlEasy* easy;
    std::coroutine_handle<> waiting;
    Outcome* outcome;
  };

  void Add(SleepAwaiter& sleep, std::coroutine_handle<> waiting);
  void Add(TransferAwaiter& transfer, std::coroutine_handle<> waiting);
  // One turn: what became ready, resumed; false when nothing is waiting any more.
  bool Turn();
  bool Halted() const { return stopping_ || interrupt_.Requested(); }
  std::vector<std::coroutine_handle<>> Ready();
  void StopEverything(std::vector<std::coroutine_handle<>>& ready);
  int Timeout();

  Interrupt interrupt_;
  std::function<void(std::chrono::milliseconds)> pause_;
  CURLM* multi_;
  std::atomic<bool> stopping_{false};
  std::multimap<Clock::time_point, Timer> timers_;
  std::map<CURL*, Active> transfers_;

  friend class SleepAwaiter;
  friend class TransferAwaiter;
};

class Loop::SleepAwaiter {
 public:
  SleepAwaiter(Loop& loop, Clock::time_point due, bool made)
      : loop_(loop), due_(due), made_(made) {}
  bool await_ready() {
    interrupted_ = loop_.Halted();
    return interrupted_ || made_ || due_ <= Clock::now();
  }
  void await_suspend(std::coroutine_handle<> waiting) { loop_.Add(*this, waiting); }
  bool await_resume() const { return !interrupted_ && !loop_.Halted(); }

 private:
  friend class Loop;
  Loop& loop_;
  Clock::time_point due_;
  bool made_;  // already made by the pause of the constructor
  bool interrupted_ = false;
};

class Loop::TransferAwaiter {
 public:
  TransferAwaiter(Loop& loop, CurlEasy& easy) : loop_(loop), easy_(easy) {}
  bool await_ready() {
    outcome_.aborted = loop_.Halted();
    return outcome_.aborted;
  }
  void await_suspend(std::coroutine_handle<> waiting) { loop_.Add(*this, waiting); }
  Outcome await_resume() const { return outcome_; }

 private:
  friend class Loop;
  Loop& loop_;
  CurlEasy& easy_;
  Outcome outcome_;
};

}  // namespace zvk
