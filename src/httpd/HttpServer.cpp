/*
 * Serves HTTP, plain or over TLS, with one reader thread and a pool of workers. The reader accepts
 * connections and gathers each request without blocking, so a slow client costs a socket and no
 * worker. A request read whole, or one to be refused, moves with its connection through a locked
 * queue to a worker, which calls the handler if there is a request, writes the reply and closes. A
 * Connection has one owner at a time and needs no lock of its own; the mutex guards the queue, the
 * counts and the stop flag.
 */
#include "httpd/HttpServer.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#endif

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "httpd/Tls.h"
#include "platform/Sockets.h"

namespace zvk::httpd {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

#ifdef _WIN32
using SockLen = int;
#else
using SockLen = socklen_t;
#endif

// The socket as the system's calls take it.
auto Raw(NativeSocket socket) { return static_cast<decltype(::socket(0, 0, 0))>(socket); }

// Any family but AF_INET6 is read as IPv4. The text is also the key under which a client's
// connections are counted.
std::string AddressText(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text,
              sizeof text);
  } else {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
  }
  return text;
}

// A connection whose request is still arriving.
struct Connection {
  NativeSocket socket = kNoSocket;
  std::string peer;
  Clock::time_point deadline;    // the whole request by then
  Clock::time_point quietUntil;  // and more of it by then
  std::string received;
  std::unique_ptr<TlsConnection> tls;
  bool handshaking = false;
  // What the reader waits for next: TLS may have to write before it can read on.
  TlsConnection::Wait waitFor = TlsConnection::Wait::Read;

  // With 5 s for the request and 2 s of silence allowed, bytes at 1.9 s move quietUntil to 3.9 s;
  // bytes at 3.8 s move it to 5.8 s, but the connection is still due at 5 s.
  Clock::time_point Due() const { return std::min(deadline, quietUntil); }
};

// A connection read as far as it goes, and what to answer it.
struct Job {
  std::unique_ptr<Connection> connection;
  std::optional<Request> request;  // nullopt: answer `refusal`
  Reply refusal;
};

Reply Refusal(int status) {
  return {
      status,
      "text/html",
      {},
      "<html><body>" + std::to_string(status) + " " + ReasonPhrase(status) + "</body></html>\r\n"};
}

// Where the head of a request ends, and where its body begins; npos while it has not arrived.
std::pair<std::size_t, std::size_t> HeadEnd(const std::string& received) {
  const std::size_t crlf = received.find("\r\n\r\n");
  const std::size_t lf = received.find("\n\n");
  // The earlier end wins, so an empty line inside the body is not taken for the end of the head.
  // With LF line ends, a head of 14 characters gives 14 and 16.
  if (crlf != std::string::npos && (lf == std::string::npos || crlf < lf)) return {crlf, crlf + 4};
  if (lf != std::string::npos) return {lf, lf + 2};
  return {std::string::npos, std::string::npos};
}

std::string Head(const Reply& reply, std::size_t contentLength) {
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + ReasonPhrase(reply.status) +
                     "\r\nContent-Type: " + reply.contentType +
                     "\r\nContent-Length: " + std::to_string(contentLength) +
                     "\r\nConnection: close\r\n";
  for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
  return head + "\r\n";
}

void SetSendDeadline(NativeSocket socket, milliseconds deadline) {
#ifdef _WIN32
  const DWORD value = static_cast<DWORD>(deadline.count());
  setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_SNDTIMEO,
             reinterpret_cast<const char*>(&value), sizeof value);
#else
  timeval value{};
  // 2500 ms becomes 2 s and 500000 microseconds, as tv_usec holds less than a second.
  value.tv_sec = static_cast<time_t>(deadline.count() / 1000);
  value.tv_usec = static_cast<suseconds_t>((deadline.count() % 1000) * 1000);
  setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value);
#endif
}

// send may take only part of the data, so the loop goes on with the rest. False can mean that some
// of it has already gone out.
bool SendAll(NativeSocket socket, std::string_view data) {
  while (!data.empty()) {
#ifdef _WIN32
    const int sent =
        send(static_cast<SOCKET>(socket), data.data(), static_cast<int>(data.size()), 0);
#else
    const ssize_t sent = send(socket, data.data(), data.size(), MSG_NOSIGNAL);
#endif
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Gives 0 when the peer has closed its side, and a negative number on an error, which on a
// non-blocking socket includes having nothing to read yet.
long ReceiveSome(NativeSocket socket, char* buffer, std::size_t size) {
#ifdef _WIN32
  return recv(static_cast<SOCKET>(socket), buffer, static_cast<int>(size), 0);
#else
  return static_cast<long>(recv(socket, buffer, size, 0));
#endif
}

}  // namespace

std::string ReasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 411:
      return "Length Required";
    case 413:
      return "Payload Too Large";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

struct HttpServer::State {
  Handler handler;
  ServerLimits limits;
  std::unique_ptr<TlsContext> tls;
  NativeSocket listener = kNoSocket;
  SocketPair wake;
  int port = 0;
  std::thread reader;
  // Grows only in Queue, on the reader's thread, so Stop may walk it without the lock once the
  // reader is joined.
  std::vector<std::thread> workers;

  std::mutex mutex;  // guards what follows
  std::condition_variable work;
  std::deque<Job> jobs;
  std::size_t idleWorkers = 0;
  bool stopping = false;
  std::map<std::string, std::size_t> perClient;  // open connections by address
  std::size_t open = 0;

  void Read();
  void Work();
  void Accept(std::vector<std::unique_ptr<Connection>>& pending);
  bool Receive(std::unique_ptr<Connection>& connection);
  bool Parse(std::unique_ptr<Connection>& connection);
  void Queue(std::unique_ptr<Connection> connection, std::optional<Request> request,
             Reply refusal = {});
  void Answer(Job& job);
  void Release(Connection& connection);
};

HttpServer::HttpServer(Handler handler, ServerLimits limits, const std::string& certificate,
                       const std::string& key)
    : state_(std::make_unique<State>()) {
  state_->handler = std::move(handler);
  state_->limits = limits;
  // Either one given alone also goes to LoadTlsContext, rather than leaving a server that quietly
  // speaks plain HTTP.
  if (!certificate.empty() || !key.empty()) state_->tls = LoadTlsContext(certificate, key);
}

// Destroying a std::thread that is still joinable ends the process, so the threads are joined
// first.
HttpServer::~HttpServer() { Stop(); }

int HttpServer::Port() const { return state_->port; }

bool HttpServer::Secure() const { return state_->tls != nullptr; }

void HttpServer::Start(const std::string& host, int port) {
  StartSockets();
#ifndef _WIN32
  // A client that goes away while its reply is written must not end the whole process.
  signal(SIGPIPE, SIG_IGN);
#endif
  sockaddr_storage address{};
  SockLen length = 0;
  auto& v4 = reinterpret_cast<sockaddr_in&>(address);
  auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
  if (inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(static_cast<std::uint16_t>(port));
    length = sizeof v4;
  } else if (inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(static_cast<std::uint16_t>(port));
    length = sizeof v6;
  }
  // Closes and forgets the listener, then throws, so the code after a call to it is not reached.
  const auto fail = [&](const std::string& reason) {
    if (state_->listener != kNoSocket) CloseSocket(state_->listener);
    state_->listener = kNoSocket;
    throw std::runtime_error("Cannot listen on " + host + " port " + std::to_string(port) + ": " +
                             reason + ".");
  };
  if (length == 0) fail("that is not an IP address");
  state_->listener = static_cast<NativeSocket>(socket(address.ss_family, SOCK_STREAM, 0));
  if (state_->listener == kNoSocket) fail(SystemErrorText(LastSocketError()));
  // A second server on a port already served must fail, not share its requests; on Windows
  // SO_REUSEADDR would let it take the port over.
  const int yes = 1;
#ifdef _WIN32
  setsockopt(Raw(state_->listener), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
             reinterpret_cast<const char*>(&yes), sizeof yes);
#else
  setsockopt(state_->listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
  if (bind(Raw(state_->listener), reinterpret_cast<sockaddr*>(&address), length) != 0) {
    const long error = LastSocketError();
#ifdef _WIN32
    const bool taken = error == WSAEADDRINUSE || error == WSAEACCES;
#else
    const bool taken = error == EADDRINUSE;
#endif
    fail(taken ? "the port is already in use" : SystemErrorText(error));
  }
  if (listen(Raw(state_->listener), 128) != 0) {
    fail(SystemErrorText(LastSocketError()));
  }
  SockLen bound = sizeof address;
  // With port 0 the system has picked one; this reads it back for Port().
  getsockname(Raw(state_->listener), reinterpret_cast<sockaddr*>(&address), &bound);
  state_->port = ntohs(address.ss_family == AF_INET6 ? v6.sin6_port : v4.sin_port);
  // Accept calls accept until nothing is left; on a blocking listener the reader would hang there.
  SetNonBlocking(state_->listener, true);
  state_->wake = MakeWakePair();
  SetNonBlocking(state_->wake.reader, true);
  // Started last, as the reader uses the listener and the wake pair without a lock.
  state_->reader = std::thread([this] { state_->Read(); });
}

// The reader ends first because it alone adds jobs and workers. The workers then finish what is
// still queued, so a handler that does not return holds this up. A second call finds no thread to
// join and no socket to close. Not to be called from a handler, whose own thread it would join.
void HttpServer::Stop() {
  {
    std::lock_guard lock(state_->mutex);
    // Set under the lock, so that a worker cannot find the flag unset and then sleep through the
    // notification.
    state_->stopping = true;
  }
  if (state_->reader.joinable()) {
    const char byte = 1;
    SendAll(state_->wake.writer, std::string_view(&byte, 1));
    state_->reader.join();
  }
  state_->work.notify_all();
  for (std::thread& worker : state_->workers) {
    if (worker.joinable()) worker.join();
  }
  for (NativeSocket* socket : {&state_->wake.reader, &state_->wake.writer, &state_->listener}) {
    if (*socket != kNoSocket) CloseSocket(*socket);
    *socket = kNoSocket;
  }
}

// The reader: waits on the listener and every connection whose request is still arriving, and
// hands each request read whole to a worker.
void HttpServer::State::Read() {
  std::vector<std::unique_ptr<Connection>> pending;
  for (;;) {
    // Places 0 and 1 are fixed, so connection i is found at i + 2 below.
    std::vector<SocketWait> waits = {{listener, true}, {wake.reader, true}};
    auto due = Clock::time_point::max();
    for (const auto& c : pending) {
      waits.push_back({c->socket, c->waitFor != TlsConnection::Wait::Write,
                       c->waitFor == TlsConnection::Wait::Write});
      due = std::min(due, c->Due());
    }
    // Without connections there is no time limit. Rounding up matters: 0.4 ms left gives 1 ms,
    // where 0 would make the loop spin. A time already past gives 0, not a negative number.
    const milliseconds timeout =
        due == Clock::time_point::max()
            ? milliseconds(-1)
            : std::max(milliseconds(0), std::chrono::ceil<milliseconds>(due - Clock::now()));
    WaitForSockets(waits, timeout);
    {
      std::lock_guard lock(mutex);
      if (stopping) break;
    }
    const std::size_t waited = pending.size();  // those accepted now are waited on next time
    if (waits[0].readable) Accept(pending);
    const auto now = Clock::now();
    std::vector<std::unique_ptr<Connection>> still;
    for (std::size_t i = 0; i < pending.size(); ++i) {
      // Accept may have lengthened pending, and the new connections have no entry in waits.
      const bool stirred = i < waited && (waits[i + 2].readable || waits[i + 2].writable);
      std::unique_ptr<Connection>& c = pending[i];
      const bool keep = !stirred || Receive(c);
      // Tested before keep, as Receive also returns true when it has given the connection away.
      if (!c) continue;  // handed to a worker
      if (keep && now < c->Due()) {
        still.push_back(std::move(c));
      } else {
        Release(*c);  // closed by the client, broken, or too slow: no answer is owed
      }
    }
    pending = std::move(still);
  }
  for (auto& c : pending) Release(*c);
}

void HttpServer::State::Accept(std::vector<std::unique_ptr<Connection>>& pending) {
  for (;;) {
    sockaddr_storage address{};
    SockLen length = sizeof address;
    const auto accepted = accept(Raw(listener), reinterpret_cast<sockaddr*>(&address), &length);
    const auto socket = static_cast<NativeSocket>(accepted);
    if (socket == kNoSocket) return;
    auto c = std::make_unique<Connection>();
    c->socket = socket;
    c->peer = AddressText(address);
    {
      std::lock_guard lock(mutex);
      // Checked and counted under one lock, as workers lower the same counts in Release.
      if (open >= limits.maxConnections || perClient[c->peer] >= limits.maxConnectionsPerClient) {
        // Closed directly and not by Release: it was never counted, so the counts must not go down
        // for it.
        CloseSocket(socket);  // one client may not hold every socket
        continue;
      }
      ++open;
      ++perClient[c->peer];
    }
    SetNonBlocking(socket, true);
    const auto now = Clock::now();
    c->deadline = now + limits.requestDeadline;
    c->quietUntil = now + limits.idle;
    // Only begun here; Receive carries it on as the socket allows. It has to end within the idle
    // time, since quietUntil moves only when request bytes arrive.
    if (tls) {
      c->tls = tls->Accept(socket);
      c->handshaking = true;
    }
    pending.push_back(std::move(c));
  }
}

// Reads what has arrived; false when the connection is to be closed without an answer. Hands
// the connection on (leaving `c` empty) once its request is whole or must be refused.
bool HttpServer::State::Receive(std::unique_ptr<Connection>& c) {
  if (c->handshaking) {
    c->waitFor = c->tls->Handshake();
    if (c->waitFor == TlsConnection::Wait::Failed) return false;
    if (c->waitFor != TlsConnection::Wait::None) return true;
    // Reading follows at once: the request may already sit in the TLS library's buffers, where
    // waiting on the socket would not show it.
    c->handshaking = false;
  }
  char buffer[4096];
  for (;;) {
    TlsConnection::Wait wait = TlsConnection::Wait::Read;
    const long got = c->tls ? c->tls->Read(buffer, sizeof buffer, wait)
                            : ReceiveSome(c->socket, buffer, sizeof buffer);
    if (got == 0) return false;
    if (got < 0) {
      // Having nothing to read yet is no failure. TLS reports that through wait, a plain socket
      // through its last error.
      if (c->tls ? wait == TlsConnection::Wait::Failed : !WouldBlock(LastSocketError())) {
        return false;
      }
      c->waitFor = c->tls ? wait : TlsConnection::Wait::Read;
      return true;
    }
    c->received.append(buffer, static_cast<std::size_t>(got));
    c->quietUntil = Clock::now() + limits.idle;
    if (Parse(c)) return true;
  }
}

// Whether the request is whole (or refused): then it is queued for a worker.
bool HttpServer::State::Parse(std::unique_ptr<Connection>& c) {
  const auto [headEnd, bodyStart] = HeadEnd(c->received);
  if (headEnd == std::string::npos) {
    if (c->received.size() <= limits.maxHeadBytes) return false;
    Queue(std::move(c), std::nullopt, Refusal(431));
    return true;
  }
  // The end can arrive in the very read that passes the limit: with 8192 allowed, 8000 held and
  // 4096 more read, it may lie at 9000.
  if (headEnd > limits.maxHeadBytes) {
    Queue(std::move(c), std::nullopt, Refusal(431));
    return true;
  }
  std::optional<Request> request =
      ParseRequestHead(std::string_view(c->received).substr(0, headEnd));
  if (!request) {
    Queue(std::move(c), std::nullopt, Refusal(400));
    return true;
  }
  const std::optional<std::size_t> length = AnnouncedBodyLength(*request);
  // Two causes share nullopt: a body in chunks gets 411, which asks for a Content-Length, and an
  // unusable length gets 400.
  if (!length) {
    Queue(std::move(c), std::nullopt,
          Refusal(request->Header("Transfer-Encoding").empty() ? 400 : 411));
    return true;
  }
  if (*length > limits.maxBodyBytes) {
    Queue(std::move(c), std::nullopt, Refusal(413));
    return true;
  }
  if (c->received.size() - bodyStart < *length) return false;
  // Bytes after the announced length are ignored, as a connection carries one request.
  request->body = c->received.substr(bodyStart, *length);
  request->peer = c->peer;
  Queue(std::move(c), std::move(request));
  return true;
}

void HttpServer::State::Queue(std::unique_ptr<Connection> connection,
                              std::optional<Request> request, Reply refusal) {
  std::lock_guard lock(mutex);
  jobs.push_back({std::move(connection), std::move(request), std::move(refusal)});
  // A worker is added only when none is idle and the limit allows; otherwise the job waits in the
  // queue.
  if (idleWorkers == 0 && workers.size() < limits.workers) {
    workers.emplace_back([this] { Work(); });
  }
  work.notify_one();
}

void HttpServer::State::Work() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex);
      ++idleWorkers;
      work.wait(lock, [this] { return stopping || !jobs.empty(); });
      --idleWorkers;
      // An empty queue here means the server is stopping; while jobs remain they are still taken.
      if (jobs.empty()) return;
      job = std::move(jobs.front());
      jobs.pop_front();
    }
    // Outside the lock, so that handlers run side by side and Release can take the mutex itself.
    Answer(job);
  }
}

void HttpServer::State::Answer(Job& job) {
  Connection& c = *job.connection;
  Reply reply = job.refusal;
  if (job.request) {
    try {
      // Several workers may be in the handler at once, so it must guard whatever state it shares.
      reply = handler(*job.request);
    } catch (const std::exception&) {
      reply = Refusal(500);
    }
  }
  if (!reply.none) {
    // Back to blocking, as SendAll would take a full send buffer on a non-blocking socket for a
    // failure. The send deadline then bounds the wait for a client that does not read.
    SetNonBlocking(c.socket, false);
    SetSendDeadline(c.socket, limits.sendDeadline);
    // Cut short, a body of 10 bytes is announced as 11; the extra one leaves even an empty body
    // incomplete.
    const std::string head = Head(reply, reply.body.size() + (reply.cutShort ? 1 : 0));
    const std::string whole = reply.cutShort ? head : head + reply.body;
    if (c.tls) {
      c.tls->Write(whole);
    } else {
      SendAll(c.socket, whole);
    }
  }
  Release(c);
}

// Each counted connection must end here exactly once, on the reader or a worker, and with the
// mutex not held. Without a finished handshake there is no TLS session to close, and the TLS
// object goes before the socket it was made on.
void HttpServer::State::Release(Connection& c) {
  if (c.tls && !c.handshaking) c.tls->Close();
  c.tls.reset();
  CloseSocket(c.socket);
  std::lock_guard lock(mutex);
  --open;
  // Erased at zero, so that the map does not keep an entry for each address ever seen.
  if (--perClient[c.peer] == 0) perClient.erase(c.peer);
}

}  // namespace zvk::httpd
