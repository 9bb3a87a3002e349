/*
 * Serves scripted replies over raw loopback sockets from one background thread, next to small
 * clients and listeners for testing how connections open, stall and close. Run accepts one
 * connection at a time and hands it to Converse, which reads a whole request, records it under the
 * mutex and sends the next reply, for as long as replies keep the connection open. The position in
 * the script carries over from one connection to the next. Waiting for sockets is done in short
 * polls, so that the thread notices stop_ after the destructor sets it.
 */
#include "support/RawListener.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#endif

#include <stdexcept>

#include "platform/Sockets.h"

namespace zvk::test {
namespace {

// Length of one poll. The loops look at stop_ or their deadline between polls, so a larger value
// makes them react later.
constexpr int kPollMs = 20;

// The few socket calls that differ between Windows and POSIX systems.
#ifdef _WIN32
constexpr int kNoSignal = 0;
using Length = int;
using Size = int;

int PollIn(Socket s, int ms) {
  WSAPOLLFD p{static_cast<SOCKET>(s), POLLRDNORM, 0};
  return WSAPoll(&p, 1, ms);
}

#else
// Without this flag, sending to a peer that has closed raises SIGPIPE, which by default ends the
// whole test process instead of returning an error.
constexpr int kNoSignal = MSG_NOSIGNAL;
using Length = socklen_t;
using Size = std::size_t;

int PollIn(Socket s, int ms) {
  pollfd p{s, POLLIN, 0};
  return poll(&p, 1, ms);
}
#endif

void MakeNonBlocking(Socket s) { SetNonBlocking(static_cast<NativeSocket>(s), true); }

Socket NewSocket() {
  StartSockets();
  return static_cast<Socket>(socket(AF_INET, SOCK_STREAM, 0));
}

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

int Send(Socket s, const char* data, std::size_t size) {
  return static_cast<int>(send(s, data, static_cast<Size>(size), kNoSignal));
}

int Receive(Socket s, char* data, std::size_t size) {
  return static_cast<int>(recv(s, data, static_cast<Size>(size), 0));
}

Socket BoundLoopbackSocket(int port, int backlog) {
  const Socket fd = NewSocket();
  const int yes = 1;
  // Has to be set before bind. It lets a fixed port be bound again while earlier connections on it
  // are still winding down.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof yes);
  const sockaddr_in address = Loopback(port);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, backlog) != 0) {
    CloseSocket(fd);
    throw std::runtime_error("cannot listen on 127.0.0.1 port " + std::to_string(port));
  }
  return fd;
}

// Asks the system which port was bound, which is how a request for port 0 turns into a real
// number.
int PortOf(Socket fd) {
  sockaddr_in address{};
  Length length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

// Also true when the peer has closed, since end of stream makes a socket readable; the Receive
// that follows then returns 0.
bool Readable(Socket fd) { return PollIn(fd, kPollMs) > 0; }

// Content-Length of a request head, 0 when it has none.
std::size_t ContentLength(const std::string& head) {
  // The search starts at the first line break, so the request line is not taken for a header.
  // Names are compared in lower case, and stoul skips the space after the colon: "Content-Length:
  // 12" gives 12.
  for (std::size_t at = head.find("\r\n"); at != std::string::npos;
       at = head.find("\r\n", at + 2)) {
    static const std::string kName = "content-length:";
    std::string name = head.substr(at + 2, kName.size());
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == kName) return std::stoul(head.substr(at + 2 + kName.size()));
  }
  return 0;
}

}  // namespace

RawReply OkReply(const std::string& body, const std::string& extraHeaders) {
  return {"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n" + extraHeaders + "\r\n" + body};
}

RawReply SilentReply() { return {"", false, true, std::chrono::milliseconds(0)}; }

// The members are initialised in the order they are declared, so the socket is already bound when
// PortOf asks for its port.
RawListener::RawListener(std::vector<RawReply> replies, int port)
    : replies_(std::move(replies)),
      listenFd_(BoundLoopbackSocket(port, 8)),
      port_(PortOf(listenFd_)) {
  // Started in the constructor's body, when the other members are ready, because Run uses them
  // from the new thread straight away.
  thread_ = std::thread([this] { Run(); });
}

RawListener::~RawListener() {
  // The thread has to finish before the socket is closed, or Run could still be polling a
  // descriptor that no longer belongs to it.
  stop_ = true;
  thread_.join();
  CloseSocket(listenFd_);
}

std::string RawListener::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// Returns a copy made under the lock, so a test can look while the thread is still adding
// requests.
std::vector<RawListener::Received> RawListener::Requests() const {
  std::lock_guard lock(mutex_);
  return received_;
}

void RawListener::Run() {
  // The number goes up for accepted connections alone; a poll that times out or a failed accept
  // does not use one up.
  for (int connection = 0; !stop_;) {
    if (!Readable(listenFd_)) continue;
    const auto fd = static_cast<Socket>(accept(listenFd_, nullptr, nullptr));
    if (fd == static_cast<Socket>(-1)) continue;
    Converse(fd, connection++);
    CloseSocket(fd);
  }
}

// Returning from here makes Run close the connection. A reply without keepOpen therefore ends it
// after one exchange, and empty bytes close it with nothing sent.
void RawListener::Converse(Socket fd, int connection) {
  std::string request;
  while (ReadRequest(fd, request)) {
    {
      std::lock_guard lock(mutex_);
      received_.push_back({request, connection});
    }
    const RawReply& reply = NextReply();
    if (reply.silent) {
      char sink[256];
      // Discards whatever the client still sends, until Receive reports the close or an error, or
      // the listener is being stopped.
      while (!stop_ && (!Readable(fd) || Receive(fd, sink, sizeof sink) > 0)) {
      }
      return;
    }
    // Waits in steps so that stopping can cut a long delay short. The delay is rounded up to whole
    // steps: 50 ms takes three sleeps of 20 ms.
    for (auto waited = std::chrono::milliseconds(0); waited < reply.delay && !stop_;
         waited += std::chrono::milliseconds(kPollMs)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    if (reply.trickle.count() > 0) {
      for (std::size_t i = 0; i < reply.bytes.size() && !stop_; ++i) {
        if (Send(fd, reply.bytes.data() + i, 1) != 1) return;
        std::this_thread::sleep_for(reply.trickle);
      }
    } else {
      Send(fd, reply.bytes.data(), reply.bytes.size());
    }
    if (!reply.keepOpen) return;
  }
}

// Reads one whole request (head and Content-Length body); false when the peer closed first.
bool RawListener::ReadRequest(Socket fd, std::string& request) {
  request.clear();
  std::size_t headEnd = std::string::npos;
  while (!stop_) {
    if (headEnd == std::string::npos) headEnd = request.find("\r\n\r\n");
    // The 4 is the length of the blank line that ends the head. With headEnd at 100 and a
    // Content-Length of 5, the request is complete at 109 bytes.
    if (headEnd != std::string::npos &&
        request.size() >= headEnd + 4 + ContentLength(request.substr(0, headEnd))) {
      return true;
    }
    if (!Readable(fd)) continue;
    char buffer[4096];
    const int n = Receive(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  return false;
}

const RawReply& RawListener::NextReply() {
  // The last reply repeats once the script is used up: two replies are taken as 0, 1, 1, 1. The
  // script needs at least one entry, since at() throws on an empty one.
  const RawReply& reply = replies_.at(std::min(nextReply_, replies_.size() - 1));
  ++nextReply_;
  return reply;
}

IdleClient::IdleClient(int port) : fd_(NewSocket()) {
  const sockaddr_in address = Loopback(port);
  if (connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    CloseSocket(fd_);
    throw std::runtime_error("cannot connect to 127.0.0.1 port " + std::to_string(port));
  }
}

IdleClient::~IdleClient() { CloseSocket(fd_); }

bool IdleClient::ClosedByServerWithin(std::chrono::milliseconds limit) {
  // Data from the server also ends the wait, but then Receive returns 1 and the answer is false;
  // that byte is consumed.
  if (PollIn(fd_, static_cast<int>(limit.count())) <= 0) return false;
  char byte = 0;
  return Receive(fd_, &byte, 1) <= 0;
}

bool IdleClient::Send(const std::string& bytes) {
  // The qualified name reaches the free function, which this member would otherwise hide.
  return ::zvk::test::Send(fd_, bytes.data(), bytes.size()) == static_cast<int>(bytes.size());
}

std::string IdleClient::Reply(std::chrono::milliseconds limit) {
  std::string reply;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    if (!Readable(fd_)) continue;
    const int n = Receive(fd_, buffer, sizeof buffer);
    if (n <= 0) break;
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  return reply;
}

int UnusedLoopbackPort() {
  // Binding to port 0 lets the system choose a free port; closing the socket leaves nothing
  // listening there.
  const Socket fd = BoundLoopbackSocket(0, 1);
  const int port = PortOf(fd);
  CloseSocket(fd);
  return port;
}

FullBacklogListener::FullBacklogListener()
    : listenFd_(BoundLoopbackSocket(0, 0)), port_(PortOf(listenFd_)) {
  // The kernel keeps a backlog of 0 at one waiting connection; a few more make sure it is full,
  // after which further connection requests are dropped without an answer.
  const sockaddr_in address = Loopback(port_);
  for (int i = 0; i < 3; ++i) {
    const Socket fd = NewSocket();
    // A blocking connect would hold up the constructor once the queue is full. The results are
    // ignored because these attempts are expected to be still in progress.
    MakeNonBlocking(fd);
    connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    fillers_.push_back(fd);
  }
  // Gives the kernel time to queue the fillers before a test makes its own attempt.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

FullBacklogListener::~FullBacklogListener() {
  for (const Socket fd : fillers_) CloseSocket(fd);
  CloseSocket(listenFd_);
}

}  // namespace zvk::test
