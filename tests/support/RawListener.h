#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Sockets.h"

namespace zvk::test {

using Socket = NativeSocket;

/// One scripted answer of a RawListener.
struct RawReply {
  std::string bytes;      ///< sent as is; empty closes the connection without a word
  bool keepOpen = false;  ///< wait for another request on the same connection
  bool silent = false;    ///< never answer; hold the connection until the client gives up
  std::chrono::milliseconds delay{0};
  /// Non-zero: send the bytes one at a time, this long apart, like a controller that trickles.
  std::chrono::milliseconds trickle{0};
};

/// A plain "HTTP/1.0 200 OK" reply with a body and optional extra header lines.
RawReply OkReply(const std::string& body, const std::string& extraHeaders = "");

/// A reply that never comes: the connection is held until the client gives up.
RawReply SilentReply();

/// A loopback TCP listener that records the exact bytes of every request and answers with
/// scripted replies: the wire as the controller sees it.
class RawListener {
 public:
  struct Received {
    std::string bytes;  ///< request line, headers and body exactly as sent
    int connection;     ///< which accepted connection carried it, counting from 0
  };

  /// Listens on 127.0.0.1; port 0 picks a free one. Throws std::runtime_error when it cannot.
  explicit RawListener(std::vector<RawReply> replies, int port = 0);
  ~RawListener();
  RawListener(const RawListener&) = delete;
  RawListener& operator=(const RawListener&) = delete;

  int Port() const { return port_; }
  std::string Url(const std::string& path = "/") const;
  std::vector<Received> Requests() const;

 private:
  void Run();
  void Converse(Socket fd, int connection);
  bool ReadRequest(Socket fd, std::string& request);
  const RawReply& NextReply();

  std::vector<RawReply> replies_;
  std::size_t nextReply_ = 0;
  Socket listenFd_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<Received> received_;
  std::thread thread_;
};

/// A client that connects to a loopback port and says nothing unless told to.
class IdleClient {
 public:
  explicit IdleClient(int port);
  ~IdleClient();
  IdleClient(const IdleClient&) = delete;
  IdleClient& operator=(const IdleClient&) = delete;

  /// Whether the server closed the connection within `limit`.
  bool ClosedByServerWithin(std::chrono::milliseconds limit);
  /// Sends bytes; false when the connection no longer takes them.
  bool Send(const std::string& bytes);
  /// Everything the server sends until it closes the connection (or `limit` passes).
  std::string Reply(std::chrono::milliseconds limit = std::chrono::seconds(3));

 private:
  Socket fd_;
};

/// A loopback port on which nothing listens: a connection there is refused.
int UnusedLoopbackPort();

/// A loopback listener whose accept queue is full, so a new connection attempt gets no answer
/// and runs into its connect time-out.
class FullBacklogListener {
 public:
  FullBacklogListener();
  ~FullBacklogListener();
  FullBacklogListener(const FullBacklogListener&) = delete;
  FullBacklogListener& operator=(const FullBacklogListener&) = delete;

  int Port() const { return port_; }

 private:
  Socket listenFd_;
  int port_ = 0;
  std::vector<Socket> fillers_;
};

}  // namespace zvk::test
