#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zvk::http {

/// One request as a client sent it.
struct Request {
  std::string method;
  std::string target;   ///< path and query as sent: "/outlet?3=ON"
  std::string version;  ///< "HTTP/1.0"
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string peer;    ///< the client's address
  std::string client;  ///< what the limits per client count it as: its address, or its /64

  /// The first value of a header, by case-insensitive name; empty when absent.
  std::string Header(std::string_view name) const;
  /// The target before "?", and after it ("" when there is none).
  std::string Path() const;
  std::string Query() const;
};

/// Whether two header names are the same, ignoring the case of ASCII letters.
bool SameHeaderName(std::string_view a, std::string_view b);

/// What the server answers a request with.
struct Reply {
  int status = 200;
  std::string contentType = "text/html";
  std::vector<std::pair<std::string, std::string>> headers = {};  ///< more header lines
  std::string body = {};
  /// Announce the body, send the head only, and close: a connection dropped mid-reply.
  bool cutShort = false;
  /// Send nothing and close (a server stopping while the request waited).
  bool none = false;
};

/// What one client may cost the server. Connections are served by one thread that waits on all
/// of them, and only a request read whole takes a worker: a client that sends one byte a second
/// holds a socket until its deadline, never a worker.
struct ServerLimits {
  std::size_t workers = 16;  ///< requests handled at once (workers start as they are needed)
  std::chrono::milliseconds requestDeadline{5000};  ///< to send the whole request, from connecting
  std::chrono::milliseconds idle{2000};             ///< silence before a request is complete
  std::chrono::milliseconds sendDeadline{5000};     ///< to take the reply
  std::size_t maxHeadBytes = 8192;
  std::size_t maxBodyBytes = 64 * 1024;
  /// A body past maxBodyBytes but within this is read and thrown away before it is refused:
  /// closed with the body unread, the connection would be reset, and a client still sending
  /// could lose the refusal with it. A body announced past this is refused at once; one in
  /// chunks that goes on past it is cut off unanswered.
  std::size_t maxDiscardedBytes = 1024 * 1024;
  /// By the client's address; IPv6 clients by their /64, which one host may fill at will.
  std::size_t maxConnectionsPerClient = 64;
  std::size_t maxConnections = 1024;
  /// Once half the connections are taken, a client that holds this many gets no more: the
  /// other half stays for clients that hold few (a monitoring server holds one).
  std::size_t crowdedPerClient = 8;
};

struct ServerState;  // the library's side of a server
struct Exchange;

/// The reply to a request that is answered later, from any thread: a request whose answer
/// waits for something (a controller's read) holds no worker meanwhile.
class PendingReply {
 public:
  /// Sends the reply. Only the first call counts, and none once the server has stopped or the
  /// client has left.
  void Send(Reply reply);
  /// `gone` runs once, on a thread of the server's, when the client closes its connection
  /// before the reply was sent, so that whatever the reply waits for can be called off. (Linux
  /// only; elsewhere the wait ends with the reply.)
  void WhenClientLeaves(std::function<void()> gone);

 private:
  friend struct ServerState;
  friend class HttpServer;
  bool Settle(Reply reply, std::function<void()>* gone = nullptr);

  std::mutex mutex_;
  ServerState* state_ = nullptr;  // null once settled
  Exchange* exchange_ = nullptr;
  std::intptr_t socket_ = -1;  // the client's, to see it close
  // While the responder runs, the request is its to read: a reply settled meanwhile goes out
  // when it returns.
  bool responding_ = true;
  bool resumeWhenReturned_ = false;
  std::function<void()> gone_;
};

/// An HTTP/1.x server on libmicrohttpd: one request per connection (answered "Connection:
/// close"), over TLS (GnuTLS) when given a certificate. Malformed requests are answered 400, a
/// head past the limit 431, a body past it 413.
class HttpServer {
 public:
  using Handler = std::function<Reply(const Request& request)>;
  /// Answers through the pending reply, now or later, from any thread.
  using Responder =
      std::function<void(const Request& request, const std::shared_ptr<PendingReply>& reply)>;

  /// `certificate` and `key` (PEM files), both given: serve https. Throws std::runtime_error
  /// when they cannot be read; Start() says when they cannot be used.
  HttpServer(Handler handler, ServerLimits limits = {}, const std::string& certificate = "",
             const std::string& key = "");
  HttpServer(Responder responder, ServerLimits limits = {}, const std::string& certificate = "",
             const std::string& key = "");
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  /// Listens on `host` (an IPv4 or IPv6 address); port 0 picks a free one. No other server may
  /// share the port. Throws std::runtime_error ("Cannot listen on HOST port N: reason.").
  void Start(const std::string& host, int port);
  /// Stops listening, closes every connection (replies still pending go unsent) and waits for
  /// the workers; safe to call twice. Handlers still running must return for it to end.
  void Stop();

  int Port() const;
  bool Secure() const;

 private:
  std::unique_ptr<ServerState> state_;
};

}  // namespace zvk::http
