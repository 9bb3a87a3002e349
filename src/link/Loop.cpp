#include "link/Loop.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <algorithm>
#include <deque>

#include "platform/Interruptions.h"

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
    : interrupt_(std::move(interrupt)), pause_(std::move(pause)), multi_(NewMulti()) {
  // An interruption from another thread (the Windows console's) wakes the wait at once. Only a
  // loop that interruptions stop needs it, and there is one such loop in a process at a time.
  if (interrupt_.Counted()) SetInterruptionWaker([multi = multi_] { curl_multi_wakeup(multi); });
}

Loop::~Loop() {
  if (interrupt_.Counted()) SetInterruptionWaker(nullptr);
  for (const auto& [handle, active] : transfers_) curl_multi_remove_handle(multi_, handle);
  curl_multi_cleanup(multi_);
}

void Loop::Stop() {
  stopping_ = true;
  curl_multi_wakeup(multi_);
}

Loop::SleepAwaiter Loop::Sleep(milliseconds duration) {
  return {*this, Clock::now() + duration, false};
}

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
  timers_.emplace(sleep.due_, Timer{sleep.due_, waiting, &sleep.interrupted_});
}

void Loop::Add(TransferAwaiter& transfer, std::coroutine_handle<> waiting) {
  CURL* handle = transfer.easy_.Handle();
  transfers_[handle] = {&transfer.easy_, waiting, &transfer.outcome_};
  curl_multi_add_handle(multi_, handle);
}

void Loop::Run(std::vector<Task<void>>& tasks, std::size_t atOnce) {
  std::deque<Task<void>*> waiting;
  for (Task<void>& task : tasks) waiting.push_back(&task);
  std::vector<Task<void>*> running;
  for (;;) {
    std::erase_if(running, [](Task<void>* task) { return task->Done(); });
    while (running.size() < std::max<std::size_t>(atOnce, 1) && !waiting.empty()) {
      Task<void>* next = waiting.front();
      waiting.pop_front();
      next->Start();
      if (!next->Done()) running.push_back(next);
    }
    if (running.empty() && waiting.empty()) return;
    if (!Turn()) throw std::logic_error("a task waits for nothing the loop knows");
  }
}

bool Loop::Turn() {
  if (timers_.empty() && transfers_.empty()) return false;
  std::vector<std::coroutine_handle<>> ready = Ready();
  if (ready.empty()) {
    // Asleep until a socket stirs, a deadline comes, or an interruption wakes the wait.
    std::vector<curl_waitfd> extra;
    const int interruption = InterruptionFd(interrupt_.Counted() ? interrupt_.Tolerated() : -1);
    if (interruption >= 0) {
      extra.push_back({static_cast<curl_socket_t>(interruption), CURL_WAIT_POLLIN, 0});
    }
    curl_multi_poll(multi_, extra.data(), static_cast<unsigned>(extra.size()), Timeout(), nullptr);
    ready = Ready();
  }
  for (const std::coroutine_handle<> task : ready) task.resume();
  return true;
}

// What is over: transfers that ended, ran out of time or were stopped, pauses that ended.
std::vector<std::coroutine_handle<>> Loop::Ready() {
  std::vector<std::coroutine_handle<>> ready;
  if (Halted()) {
    StopEverything(ready);
    return ready;
  }
  int running = 0;
  curl_multi_perform(multi_, &running);
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
    if (message->msg != CURLMSG_DONE) continue;
    const auto found = transfers_.find(message->easy_handle);
    if (found == transfers_.end()) continue;
    found->second.outcome->code = message->data.result;
    ready.push_back(found->second.waiting);
    curl_multi_remove_handle(multi_, found->first);
    transfers_.erase(found);
  }
  const auto now = Clock::now();
  for (auto it = transfers_.begin(); it != transfers_.end();) {
    it->second.easy->Progress();
    if (it->second.easy->Deadline() <= now && it->second.easy->Expired(now)) {
      it->second.outcome->code = CURLE_OPERATION_TIMEDOUT;
      ready.push_back(it->second.waiting);
      curl_multi_remove_handle(multi_, it->first);
      it = transfers_.erase(it);
    } else {
      ++it;
    }
  }
  while (!timers_.empty() && timers_.begin()->first <= now) {
    ready.push_back(timers_.begin()->second.waiting);
    timers_.erase(timers_.begin());
  }
  return ready;
}

void Loop::StopEverything(std::vector<std::coroutine_handle<>>& ready) {
  for (auto& [handle, active] : transfers_) {
    active.outcome->aborted = true;
    // libcurl drops an abandoned transfer's connection without the close callback.
    curl_multi_remove_handle(multi_, handle);
    active.easy->ForgetConnections();
    ready.push_back(active.waiting);
  }
  transfers_.clear();
  for (auto& [due, timer] : timers_) {
    *timer.interrupted = true;
    ready.push_back(timer.waiting);
  }
  timers_.clear();
}

// Until the nearest deadline: a pause's end, or a request's silence or whole limit.
int Loop::Timeout() {
  auto nearest = Clock::time_point::max();
  if (!timers_.empty()) nearest = timers_.begin()->first;
  for (const auto& [handle, active] : transfers_) {
    active.easy->Progress();
    nearest = std::min(nearest, active.easy->Deadline());
  }
  if (nearest == Clock::time_point::max()) return 1 << 30;
  const auto left = std::chrono::ceil<milliseconds>(nearest - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

std::size_t Loop::MostAtOnce() {
#ifdef _WIN32
  return 512;  // Windows counts sockets apart from files, with no such limit
#else
  constexpr std::size_t kReserve = 64;  // for files, the terminal, libraries
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 64;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = std::min<rlim_t>(limit.rlim_max, 65536);
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur > kReserve * 2 ? static_cast<std::size_t>(limit.rlim_cur) - kReserve
                                       : kReserve;
#endif
}

}  // namespace zvk
