#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <coroutine>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "control/Interrupt.h"
#include "link/CurlEasy.h"
#include "link/Task.h"
#include "platform/SocketWatch.h"

namespace zvk {

/// One thread's waits for many controllers at once: every request of every controller, every
/// pause, the interruptions and work posted from other threads, in one wait on the sockets that
/// wakes only when a socket stirs or the nearest deadline comes (a pause's end, a request's
/// silence or whole limit). libcurl is driven by its socket interface, deadlines wait in an
/// ordered heap, and only the tasks that an event woke are resumed: what one event costs does not
/// grow with the number of controllers.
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
  /// Runs the tasks given to Spawn and the work given to Post until Stop(), on this thread.
  void RunUntilStopped();

  /// Loop thread: starts a task the loop keeps until it ends (its result is dropped; it must
  /// catch what it throws).
  void Spawn(Task<void> task);
  /// Any thread: runs `work` on the loop's thread at its next turn.
  void Post(std::function<void()> work);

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

  /// A wait until a given time that another task of the loop may end early (see Bell).
  class Bell;

  /// The request `easy` has been set up for, on the loop; resumes with how it ended: its code,
  /// or `aborted` when an interruption or Cancel stopped it.
  struct Outcome {
    CURLcode code = CURLE_OK;
    bool aborted = false;
  };
  class TransferAwaiter;
  TransferAwaiter Perform(CurlEasy& easy);
  /// Loop thread: ends the request under way on `easy`, if any, as aborted (nobody waits for its
  /// answer any more).
  void Cancel(CurlEasy& easy);

  /// The most requests the process's file descriptors allow under way at once (the limit raised
  /// to what the system permits), less a reserve for everything else.
  static std::size_t MostAtOnce();

 private:
  // What waits on the heap of deadlines: a pause's end, or the moment to look whether a request
  // has run out of time.
  struct Deadline {
    std::coroutine_handle<> sleeper;  // a pause; null for a request
    bool* interrupted = nullptr;
    CURL* transfer = nullptr;
    Bell* bell = nullptr;  // the bell whose wait this is, told when it ends
  };
  using Deadlines = std::multimap<Clock::time_point, Deadline>;
  struct Active {
    CurlEasy* easy;
    std::coroutine_handle<> waiting;
    Outcome* outcome;
    Deadlines::iterator check;
  };

  void Add(SleepAwaiter& sleep, std::coroutine_handle<> waiting);
  void Add(Bell& bell, std::coroutine_handle<> waiting, Clock::time_point until);
  void Ring(Bell& bell);
  void Add(TransferAwaiter& transfer, std::coroutine_handle<> waiting);
  // One turn: what became ready, resumed; false when nothing is waiting any more.
  bool Turn();
  bool Halted() const { return stopping_ || interrupt_.Requested(); }
  bool Idle() const;
  void Finish(CURL* handle, CURLcode code, bool aborted);
  void TakeFinishedTransfers();
  void TakeDueDeadlines();
  void StopEverything();
  std::chrono::milliseconds Timeout() const;
  void WatchInterruptions();
  void RunPosted();
  void Wake();
  void Reap();
  using Owned = std::list<std::optional<Task<void>>>;
  Task<void> Keep(Task<void> task, Owned::iterator self);

  static int OnSocket(CURL* easy, curl_socket_t socket, int what, void* self, void* data);
  static int OnTimer(CURLM* multi, long milliseconds, void* self);

  Interrupt interrupt_;
  std::function<void(std::chrono::milliseconds)> pause_;
  CURLM* multi_;
  SocketWatch watch_;
  SocketPair wake_;
  int interruptionFd_ = -1;
  std::atomic<bool> stopping_{false};
  Deadlines deadlines_;
  std::unordered_map<CURL*, Active> transfers_;
  std::optional<Clock::time_point> curlDue_;  // when libcurl wants to be told that time passed
  std::vector<std::coroutine_handle<>> ready_;
  Owned spawned_;
  std::vector<Owned::iterator> ended_;  // spawned tasks that ended this turn
  std::mutex postedMutex_;
  std::vector<std::function<void()>> posted_;
  bool running_ = false;  // RunUntilStopped is on

  friend class SleepAwaiter;
  friend class TransferAwaiter;
  friend class Bell;
};

/// One task's wait that others may cut short, on the loop's thread: a controller's task waits
/// for its next poll, and a probe or a command that arrives rings it. A ring while nobody waits
/// ends the next wait at once.
class Loop::Bell {
 public:
  explicit Bell(Loop& loop) : loop_(loop) {}
  // A bell goes with the task that waits on it: its wait is forgotten, nobody is resumed.
  ~Bell() {
    if (waiting_) loop_.deadlines_.erase(*waiting_);
  }
  Bell(const Bell&) = delete;
  Bell& operator=(const Bell&) = delete;

  class Awaiter {
   public:
    Awaiter(Bell& bell, Clock::time_point until) : bell_(bell), until_(until) {}
    bool await_ready() {
      bell_.interrupted_ = bell_.loop_.Halted();
      if (bell_.interrupted_) return true;
      if (bell_.rung_) {
        bell_.rung_ = false;
        return true;
      }
      return until_ <= Clock::now();
    }
    void await_suspend(std::coroutine_handle<> waiting) { bell_.loop_.Add(bell_, waiting, until_); }
    /// False when the loop stopped; true when the time came or the bell rang.
    bool await_resume() const { return !bell_.interrupted_ && !bell_.loop_.Halted(); }

   private:
    Bell& bell_;
    Clock::time_point until_;
  };

  /// Waits until `until` or a ring, whichever comes first.
  Awaiter Wait(Clock::time_point until) { return {*this, until}; }
  /// Ends the wait under way, or the next one.
  void Ring() { loop_.Ring(*this); }

 private:
  friend class Loop;
  Loop& loop_;
  bool rung_ = false;
  bool interrupted_ = false;
  std::optional<Deadlines::iterator> waiting_;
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
