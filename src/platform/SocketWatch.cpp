/*
 * Waits on many sockets at once and reports which can be read or written, with WSAPoll on Windows
 * and epoll elsewhere. Watch sets what a socket is waited for, Forget drops it, and Wait reports
 * on the sockets watched at that time. The Windows side rebuilds its poll list from the map at
 * each Wait; with epoll the kernel holds the list, and the set only remembers which sockets were
 * added.
 */
#include "platform/SocketWatch.h"

#include <algorithm>
#include <stdexcept>

#ifdef _WIN32
#include <winsock2.h>

#include <map>
#else
#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#endif

namespace zvk {
namespace {

// Any negative timeout becomes -1, a wait without end; others are capped at 1 << 30 ms, about 12
// days, so they fit an int.
int Limit(std::chrono::milliseconds timeout) {
  return timeout.count() < 0 ? -1 : static_cast<int>(std::min<long long>(timeout.count(), 1 << 30));
}

}  // namespace

#ifdef _WIN32

struct SocketWatch::State {
  std::map<NativeSocket, short> watched;
};

SocketWatch::SocketWatch() : state_(std::make_unique<State>()) { StartSockets(); }

SocketWatch::~SocketWatch() = default;

void SocketWatch::Watch(NativeSocket socket, bool read, bool write) {
  if (!read && !write) return Forget(socket);
  state_->watched[socket] = static_cast<short>((read ? POLLRDNORM : 0) | (write ? POLLWRNORM : 0));
}

void SocketWatch::Forget(NativeSocket socket) { state_->watched.erase(socket); }

std::vector<SocketWatch::Ready> SocketWatch::Wait(std::chrono::milliseconds timeout) {
  std::vector<WSAPOLLFD> waits;
  waits.reserve(state_->watched.size());
  for (const auto& [socket, events] : state_->watched) {
    waits.push_back({static_cast<SOCKET>(socket), events, 0});
  }
  std::vector<Ready> ready;
  // WSAPoll fails on an empty list, so the timeout is slept through instead; a negative one
  // returns at once.
  if (waits.empty()) {
    Sleep(static_cast<DWORD>(std::max(0, Limit(timeout))));
    return ready;
  }
  if (WSAPoll(waits.data(), static_cast<ULONG>(waits.size()), Limit(timeout)) <= 0) return ready;
  for (const WSAPOLLFD& w : waits) {
    if (w.revents == 0) continue;
    // A hang-up or an error marks both directions, so a caller interested in only one still learns
    // of it.
    ready.push_back({static_cast<NativeSocket>(w.fd),
                     (w.revents & (POLLRDNORM | POLLHUP | POLLERR | POLLNVAL)) != 0,
                     (w.revents & (POLLWRNORM | POLLHUP | POLLERR)) != 0});
  }
  return ready;
}

#else

struct SocketWatch::State {
  int epoll = -1;
  std::set<int> watched;
  std::vector<epoll_event> events = std::vector<epoll_event>(256);
};

SocketWatch::SocketWatch() : state_(std::make_unique<State>()) {
  state_->epoll = epoll_create1(EPOLL_CLOEXEC);
  if (state_->epoll < 0) throw std::runtime_error("The system gives no epoll here.");
}

SocketWatch::~SocketWatch() { close(state_->epoll); }

void SocketWatch::Watch(NativeSocket socket, bool read, bool write) {
  if (!read && !write) return Forget(socket);
  epoll_event event{};
  event.events = (read ? EPOLLIN : 0u) | (write ? EPOLLOUT : 0u);
  event.data.fd = socket;
  // The kernel refuses to modify a socket it does not hold and to add one it does, so the set
  // decides which call is made.
  const bool known = state_->watched.contains(socket);
  // If socket 7 was closed without Forget and the number reused, the set still knows it but epoll
  // does not: MOD fails with ENOENT and ADD follows.
  if (epoll_ctl(state_->epoll, known ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, socket, &event) != 0 &&
      errno == (known ? ENOENT : EEXIST)) {
    // The socket was closed and its number taken again since: start afresh.
    epoll_ctl(state_->epoll, known ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, socket, &event);
  }
  state_->watched.insert(socket);
}

void SocketWatch::Forget(NativeSocket socket) {
  if (state_->watched.erase(socket) > 0) epoll_ctl(state_->epoll, EPOLL_CTL_DEL, socket, nullptr);
}

std::vector<SocketWatch::Ready> SocketWatch::Wait(std::chrono::milliseconds timeout) {
  std::vector<Ready> ready;
  int count = -1;
  // A signal ends epoll_wait with EINTR; the wait then starts over with the full timeout.
  do {
    count = epoll_wait(state_->epoll, state_->events.data(),
                       static_cast<int>(state_->events.size()), Limit(timeout));
  } while (count < 0 && errno == EINTR);
  for (int i = 0; i < count; ++i) {
    const epoll_event& e = state_->events[static_cast<std::size_t>(i)];
    ready.push_back({e.data.fd, (e.events & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0,
                     (e.events & (EPOLLOUT | EPOLLHUP | EPOLLERR)) != 0});
  }
  // A full buffer may mean that more sockets are ready. They are not lost, since epoll reports
  // them again at the next Wait, which then has twice the room.
  if (count == static_cast<int>(state_->events.size()))
    state_->events.resize(state_->events.size() * 2);
  return ready;
}

#endif

}  // namespace zvk
