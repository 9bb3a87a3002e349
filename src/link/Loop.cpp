/*
 * Drives many coroutines on one thread. A task that waits leaves its handle with a transfer or a
 * deadline; Turn() waits on the sockets, queues the handles whose wait is over in ready_, and
 * resumes them after that bookkeeping, so a resumed task can add or end waits freely. The tables
 * belong to the loop's thread. Other threads reach it through posted_ under its mutex, the atomic
 * stopping_, and a byte on the wake socket that ends the wait.
 */
#include "link/Loop.h"

#ifndef _WIN32
#include <sys/socket.h>
#include <unistd.h>
#else
#include <winsock2.h>
#endif

#include <algorithm>

#include "platform/Interruptions.h"
#include "platform/Process.h"

namespace zvk {
namespace {

using std::chrono::milliseconds;

CURLM* NewMulti() {
  InitCurlOnce();
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) throw HttpError("The network library could not be initialised.");
  return multi;
}

}  // namespace

Loop::Loop(Interrupt interrupt, std::function<void(milliseconds)> pause)
    : interrupt_(std::move(interrupt)),
      pause_(std::move(pause)),
      multi_(NewMulti()),
      wake_(MakeWakePair()) {
  // libcurl keeps `this` for its callbacks, so the loop has to stay at one address for as long as
  // multi_ lives.
  curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &Loop::OnSocket);
  curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
  curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &Loop::OnTimer);
  curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
  // Turn() reads this end until nothing is left; on a blocking socket that last read would hang
  // the loop.
  SetNonBlocking(wake_.reader, true);
  watch_.Watch(wake_.reader, true, false);
  // An interruption from another thread (the Windows console's) wakes the wait at once. Only a
  // loop that interruptions stop needs it, and there is one such loop in a process at a time.
  if (interrupt_.Counted()) SetInterruptionWaker([this] { Wake(); });
}

// The order matters: the waker goes first so that no interruption calls into a dying loop, and
// transfers leave multi_ before the task frames that may own their handles. Bells in those frames
// erase themselves from deadlines_, which still exists here.
Loop::~Loop() {
  if (interrupt_.Counted()) SetInterruptionWaker(nullptr);
  for (const auto& [handle, active] : transfers_) curl_multi_remove_handle(multi_, handle);
  spawned_.clear();
  curl_multi_cleanup(multi_);
  CloseSocket(wake_.reader);
  CloseSocket(wake_.writer);
}

void Loop::Wake() {
  const char byte = 1;
#ifdef _WIN32
  send(static_cast<SOCKET>(wake_.writer), &byte, 1, 0);
#else
  [[maybe_unused]] const auto written = write(wake_.writer, &byte, 1);
#endif
}

// The flag is set before the byte is sent, so the turn that wakes finds Halted() true.
void Loop::Stop() {
  stopping_ = true;
  Wake();
}

void Loop::Post(std::function<void()> work) {
  {
    std::lock_guard lock(postedMutex_);
    posted_.push_back(std::move(work));
  }
  Wake();
}

// The batch is swapped out and run without the lock, so work may call Post() itself without a
// deadlock; what it adds waits for the next call.
void Loop::RunPosted() {
  std::vector<std::function<void()>> work;
  {
    std::lock_guard lock(postedMutex_);
    work.swap(posted_);
  }
  for (const auto& w : work) w();
}

// A kept task cannot erase its own list entry, since that would destroy the frame still running.
// It leaves its iterator in ended_ for Reap(); list iterators stay valid while other tasks come
// and go.
Task<void> Loop::Keep(Task<void> task, Owned::iterator self) {
  try {
    co_await task;
  } catch (...) {
    // a kept task says its own failures; nobody reads its result
  }
  ended_.push_back(self);
}

void Loop::Spawn(Task<void> task) {
  // The empty slot comes first because Keep() needs its iterator. A task that ends inside Start()
  // is already in ended_ and is reaped below.
  const Owned::iterator self = spawned_.emplace(spawned_.end());
  *self = Keep(std::move(task), self);
  (*self)->Start();
  Reap();
}

// Tasks that ended are at their final suspension: their frames go now.
void Loop::Reap() {
  for (const Owned::iterator& ended : ended_) spawned_.erase(ended);
  ended_.clear();
}

Loop::SleepAwaiter Loop::Sleep(milliseconds duration) {
  return {*this, Clock::now() + duration, false};
}

// With a pause_ given, the pause is made during this call, before anything is awaited. The awaiter
// then never suspends, but still gives false if the loop was halted.
Loop::SleepAwaiter Loop::Pause(milliseconds duration) {
  if (!pause_) return Sleep(duration);
  pause_(duration);
  return {*this, Clock::now(), true};
}

void Loop::PauseOutsideTasks(milliseconds duration) {
  RunOne([](Loop& loop, milliseconds pause) -> Task<void> { co_await loop.Pause(pause); }(
                                                *this, duration));
}

Loop::TransferAwaiter Loop::Perform(CurlEasy& easy) { return {*this, easy}; }

void Loop::Add(SleepAwaiter& sleep, std::coroutine_handle<> waiting) {
  // The pointer leads into the awaiter, which lives in the suspended coroutine's frame and so
  // stays valid until that task is resumed.
  deadlines_.emplace(sleep.due_, Deadline{waiting, &sleep.interrupted_, nullptr});
}

// A handle carries one request at a time: a second entry would replace the first one's waiter. The
// empty sleeper marks the deadline as a check on a request, not a pause.
void Loop::Add(TransferAwaiter& transfer, std::coroutine_handle<> waiting) {
  CURL* handle = transfer.easy_.Handle();
  const auto check = deadlines_.emplace(transfer.easy_.Deadline(), Deadline{{}, nullptr, handle});
  transfers_[handle] = {&transfer.easy_, waiting, &transfer.outcome_, check};
  curl_multi_add_handle(multi_, handle);
}

void Loop::Add(Bell& bell, std::coroutine_handle<> waiting, Clock::time_point until) {
  bell.waiting_ = deadlines_.emplace(until, Deadline{waiting, &bell.interrupted_, nullptr, &bell});
}

// Rings with nobody waiting collapse into one remembered ring. Otherwise the sleeper is only
// queued, so the caller runs on before the woken task does.
void Loop::Ring(Bell& bell) {
  if (!bell.waiting_) {
    bell.rung_ = true;
    return;
  }
  ready_.push_back((*bell.waiting_)->second.sleeper);
  deadlines_.erase(*bell.waiting_);
  bell.waiting_.reset();
}

void Loop::Cancel(CurlEasy& easy) {
  if (!transfers_.contains(easy.Handle())) return;
  // libcurl drops an abandoned transfer's connection without the close callback.
  easy.ForgetConnections();
  // The code stays CURLE_OK here, so the waiting task has to look at `aborted` to tell this from
  // success.
  Finish(easy.Handle(), CURLE_OK, true);
}

void Loop::Finish(CURL* handle, CURLcode code, bool aborted) {
  const auto found = transfers_.find(handle);
  if (found == transfers_.end()) return;
  Active& active = found->second;
  curl_multi_remove_handle(multi_, handle);
  // end() means that TakeDueDeadlines() has already taken this check off the heap; erasing it
  // again would be undefined.
  if (active.check != deadlines_.end()) deadlines_.erase(active.check);
  active.outcome->code = code;
  active.outcome->aborted = aborted;
  ready_.push_back(active.waiting);
  transfers_.erase(found);
}

void Loop::Run(std::vector<Task<void>>& tasks, std::size_t atOnce) {
  atOnce = std::max<std::size_t>(atOnce, 1);
  std::size_t started = 0;
  std::size_t ended = 0;
  // Each task runs inside one that counts it when it ends: nothing walks the tasks to find out.
  const auto counted = [](Task<void>& task, std::size_t& count) -> Task<void> {
    try {
      co_await task;
    } catch (...) {
      // the task keeps what it threw for whoever reads its result
    }
    ++count;
  };
  std::vector<std::optional<Task<void>>> running(tasks.size());
  while (ended < tasks.size()) {
    // With 5 tasks and atOnce 2, tasks 0 and 1 start; when one ends, started - ended falls to 1
    // and task 2 starts.
    while (started - ended < atOnce && started < tasks.size()) {
      running[started] = counted(tasks[started], ended);
      running[started]->Start();
      ++started;
    }
    // Tasks that never had to wait have all ended by now. Turn() on an idle loop would return
    // false and be taken for a stuck task.
    if (ended == tasks.size()) break;
    if (started - ended == 0) continue;
    if (!Turn()) throw std::logic_error("a task waits for nothing the loop knows");
  }
}

void Loop::RunUntilStopped() {
  // While this is set, Turn() waits even with nothing pending, since work may still be posted.
  // Once it is cleared, an idle turn returns false, which lets the final drain end.
  running_ = true;
  while (!stopping_) Turn();
  running_ = false;
  // What was waiting ends now: every request and pause is stopped, and the tasks see it and
  // finish what they must (a switch cut short is recorded as such).
  while (!spawned_.empty() && Turn()) {
  }
}

bool Loop::Idle() const { return deadlines_.empty() && transfers_.empty() && ready_.empty(); }

std::chrono::milliseconds Loop::Timeout() const {
  if (!ready_.empty()) return milliseconds(0);
  auto nearest = Clock::time_point::max();
  if (!deadlines_.empty()) nearest = deadlines_.begin()->first;
  if (curlDue_) nearest = std::min(nearest, *curlDue_);
  if (nearest == Clock::time_point::max()) return milliseconds(-1);
  // Rounded up: 0.3 ms left becomes 1 ms, where 0 would make the loop spin until the deadline. A
  // deadline already past gives 0, and -1 above means no limit.
  const auto left = std::chrono::ceil<milliseconds>(nearest - Clock::now());
  return std::max(left, milliseconds(0));
}

// The descriptor is asked for before each wait because it depends on Tolerated(); the watch
// changes only when the answer does.
void Loop::WatchInterruptions() {
  const int fd = interrupt_.Counted() ? InterruptionFd(interrupt_.Tolerated()) : -1;
  if (fd == interruptionFd_) return;
  if (interruptionFd_ >= 0) watch_.Forget(static_cast<NativeSocket>(interruptionFd_));
  interruptionFd_ = fd;
  if (fd >= 0) watch_.Watch(static_cast<NativeSocket>(fd), true, false);
}

bool Loop::Turn() {
  RunPosted();
  if (Halted()) StopEverything();
  if (ready_.empty()) {
    if (Idle() && !running_) return false;
    WatchInterruptions();
    int running = 0;
    for (const SocketWatch::Ready& event : watch_.Wait(Timeout())) {
      if (event.socket == wake_.reader) {
        char drained[64];
#ifdef _WIN32
        while (recv(static_cast<SOCKET>(wake_.reader), drained, sizeof drained, 0) > 0) {
        }
#else
        while (read(wake_.reader, drained, sizeof drained) > 0) {
        }
#endif
        continue;
      }
      if (static_cast<int>(event.socket) == interruptionFd_) continue;  // Halted() says it
      const int mask =
          (event.readable ? CURL_CSELECT_IN : 0) | (event.writable ? CURL_CSELECT_OUT : 0);
      curl_multi_socket_action(multi_, static_cast<curl_socket_t>(event.socket), mask, &running);
    }
    if (Halted()) {
      StopEverything();
    } else {
      if (curlDue_ && *curlDue_ <= Clock::now()) {
        // Cleared before the call, because libcurl may set its next timer through OnTimer() during
        // it.
        curlDue_.reset();
        curl_multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
      }
      // Finished transfers go first: an answer that arrived in the same turn as its deadline
      // counts as an answer, not a timeout.
      TakeFinishedTransfers();
      TakeDueDeadlines();
    }
    RunPosted();
  }
  // Resumed tasks may push onto ready_, which would invalidate the iteration. Their additions wait
  // for the next turn, which then skips the socket wait.
  std::vector<std::coroutine_handle<>> ready;
  ready.swap(ready_);
  for (const std::coroutine_handle<> task : ready) task.resume();
  Reap();
  return true;
}

void Loop::TakeFinishedTransfers() {
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
    if (message->msg == CURLMSG_DONE) Finish(message->easy_handle, message->data.result, false);
  }
}

// Pauses that are over, and requests whose deadline came: those that ran out of time end so,
// the others (heard from since) are looked at again at their new deadline.
void Loop::TakeDueDeadlines() {
  const auto now = Clock::now();
  while (!deadlines_.empty() && deadlines_.begin()->first <= now) {
    // Copied, because the entry is erased before its fields are used.
    const Deadline due = deadlines_.begin()->second;
    deadlines_.erase(deadlines_.begin());
    if (due.sleeper) {
      if (due.bell != nullptr) due.bell->waiting_.reset();
      ready_.push_back(due.sleeper);
      continue;
    }
    Active& active = transfers_.at(due.transfer);
    active.check = deadlines_.end();
    if (active.easy->Expired(now)) {
      Finish(due.transfer, CURLE_OPERATION_TIMEDOUT, false);
    } else {
      // At least 1 ms ahead of `now`, so this loop cannot pick the same check again and run
      // forever.
      active.check = deadlines_.emplace(std::max(active.easy->Deadline(), now + milliseconds(1)),
                                        Deadline{{}, nullptr, due.transfer});
    }
  }
}

void Loop::StopEverything() {
  for (auto& [handle, active] : transfers_) {
    active.outcome->aborted = true;
    // libcurl drops an abandoned transfer's connection without the close callback.
    curl_multi_remove_handle(multi_, handle);
    active.easy->ForgetConnections();
    ready_.push_back(active.waiting);
  }
  transfers_.clear();
  for (auto& [due, deadline] : deadlines_) {
    // A request's waiter was queued with its transfer above; queuing it here too would resume it
    // twice.
    if (!deadline.sleeper) continue;
    if (deadline.bell != nullptr) deadline.bell->waiting_.reset();
    *deadline.interrupted = true;
    ready_.push_back(deadline.sleeper);
  }
  deadlines_.clear();
}

int Loop::OnSocket(CURL*, curl_socket_t socket, int what, void* self, void*) {
  Loop& loop = *static_cast<Loop*>(self);
  const auto native = static_cast<NativeSocket>(socket);
  if (what == CURL_POLL_REMOVE) {
    loop.watch_.Forget(native);
  } else {
    loop.watch_.Watch(native, what == CURL_POLL_IN || what == CURL_POLL_INOUT,
                      what == CURL_POLL_OUT || what == CURL_POLL_INOUT);
  }
  return 0;
}

// Only notes the time, as libcurl must not be called back from its own callback; Turn() makes the
// call. Zero means due at once, a negative value cancels the timer.
int Loop::OnTimer(CURLM*, long milliseconds, void* self) {
  Loop& loop = *static_cast<Loop*>(self);
  if (milliseconds < 0) {
    loop.curlDue_.reset();
  } else {
    loop.curlDue_ = Clock::now() + std::chrono::milliseconds(milliseconds);
  }
  return 0;
}

std::size_t Loop::MostAtOnce() {
#ifdef _WIN32
  return 512;  // a wait on more sockets than that is slow with WSAPoll
#endif
  constexpr std::size_t kReserve = 64;  // for files, the terminal, libraries
  const std::size_t limit = RaiseOpenFileLimit();
  // A limit of 1024 gives 960; a limit of 100 gives 64, the floor.
  return limit > kReserve * 2 ? limit - kReserve : kReserve;
}

}  // namespace zvk
