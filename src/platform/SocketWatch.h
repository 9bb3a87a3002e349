#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "platform/Sockets.h"

namespace zvk {

/// The sockets a loop waits on, each with what it waits for: one wait returns the ready ones
/// only, whatever the number watched (epoll on Linux; WSAPoll on Windows, where the programs
/// watch few).
class SocketWatch {
 public:
  struct Ready {
    NativeSocket socket = kNoSocket;
    bool readable = false;  ///< also on a hang-up or an error
    bool writable = false;
  };

  SocketWatch();
  ~SocketWatch();
  SocketWatch(const SocketWatch&) = delete;
  SocketWatch& operator=(const SocketWatch&) = delete;

  /// Watches the socket for what is asked (both false: forgets it).
  void Watch(NativeSocket socket, bool read, bool write);
  void Forget(NativeSocket socket);
  /// Waits until a watched socket is ready or `timeout` has passed (negative: no limit); the
  /// ready sockets, none after the time-out.
  std::vector<Ready> Wait(std::chrono::milliseconds timeout);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zvk
