#include "http/HttpServer.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <microhttpd.h>

#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "http/ClientGroup.h"
#include "platform/Sockets.h"

namespace zvk::http {
namespace {

using Clock = std::chrono::steady_clock;
constexpr Clock::time_point kNoDeadline = Clock::time_point::max();

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot read " + path + ".");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

Reply Refusal(int status, const char* what) {
  return {status, "text/html", {}, std::string("<html><body>") + what + "</body></html>\r\n"};
}

}  // namespace

// One request on its way: read by the server's thread, answered by a worker.
struct Exchange {
  MHD_Connection* connection = nullptr;
  Request request;
  bool headRead = false;
  std::size_t bodyBytes = 0;  // received, kept or not: past the limit, the body is refused
  bool dispatched = false;
  std::optional<Reply> reply;  // the answer, once there is one
};

struct ServerState {
  HttpServer::Responder responder;
  ServerLimits limits;
  std::string certificate, key;  // PEM text; empty: plain http
  MHD_Daemon* daemon = nullptr;
  int port = 0;
  std::string lastLogged;  // what the library said last, for a failed start

  // Requests read whole, waiting for a worker.
  std::mutex workMutex;
  std::condition_variable work;
  std::deque<Exchange*> queue;
  std::vector<std::thread> workers;
  std::size_t idleWorkers = 0;
  bool stopping = false;

  // Every connection: the client it counts against, and by when it must have sent its request
  // or taken its reply. Touched by the server's thread and the keeper of deadlines.
  struct Live {
    MHD_socket socket = MHD_INVALID_SOCKET;
    std::string client;
    std::multimap<Clock::time_point, MHD_Connection*>::iterator due;
  };
  std::mutex liveMutex;
  std::condition_variable deadlinesChanged;
  std::map<MHD_Connection*, Live> live;
  std::multimap<Clock::time_point, MHD_Connection*> deadlines;
  std::map<std::string, std::size_t> perClient;
  std::thread keeper;
  bool keeperStops = false;

  // Replies that handlers will send later.
  std::mutex pendingMutex;
  std::set<std::shared_ptr<PendingReply>> pending;

  /// Suspends the exchange's connection and queues its request for a worker; false when the
  /// server is stopping.
  bool Enqueue(Exchange* exchange);
  void Work();
  void KeepDeadlines();
  void ShutExpired(Clock::time_point now);
  void LookForClientsGone();
  void Forget(PendingReply* reply);
  void SetDeadline(MHD_Connection* connection, Clock::time_point when);
  MHD_Result Send(Exchange& exchange);
  void Started(MHD_Connection* connection);
  void Closed(MHD_Connection* connection);
};

namespace {

ServerState& Of(void* cls) { return *static_cast<ServerState*>(cls); }

MHD_Result CollectHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
  static_cast<Request*>(cls)->headers.emplace_back(key, value == nullptr ? "" : value);
  return MHD_YES;
}

std::size_t HeadSize(const Request& request) {
  std::size_t size = request.method.size() + request.target.size() + request.version.size() + 4;
  for (const auto& [name, value] : request.headers) size += name.size() + value.size() + 4;
  return size;
}

void ReadHead(Exchange& exchange, const char* method, const char* version) {
  Request& request = exchange.request;
  request.method = method;
  request.version = version;
  MHD_get_connection_values(exchange.connection, MHD_HEADER_KIND, CollectHeader, &request);
  if (const MHD_ConnectionInfo* info =
          MHD_get_connection_info(exchange.connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS)) {
    request.peer = AddressText(*info->client_addr);
    request.client = ClientGroup(*info->client_addr);
  }
}

// The length a request announces is past the limit, or cannot be read as one.
bool AnnouncesTooMuch(const Request& request, std::size_t limit) {
  const std::string length = request.Header("Content-Length");
  if (length.empty()) return false;
  try {
    std::size_t used = 0;
    const unsigned long long announced = std::stoull(length, &used);
    return used != length.size() || announced > limit;
  } catch (const std::exception&) {
    return true;
  }
}

// The client sends its body only once told to go on: a refusal now costs it nothing.
bool WaitsToSendItsBody(const Request& request) {
  return SameHeaderName(request.Header("Expect"), "100-continue");
}

MHD_Result Access(void* cls, MHD_Connection* connection, const char*, const char* method,
                  const char* version, const char* upload, size_t* uploadSize, void** context) {
  ServerState& state = Of(cls);
  Exchange& exchange = *static_cast<Exchange*>(*context);
  exchange.connection = connection;
  if (exchange.reply) return state.Send(exchange);
  if (!exchange.headRead) {
    exchange.headRead = true;
    ReadHead(exchange, method, version);
    if (HeadSize(exchange.request) > state.limits.maxHeadBytes) {
      exchange.reply = Refusal(431, "The request's head is too large.");
      return state.Send(exchange);
    }
    // A body past the limit is read and refused once it is in, unless that can be spared.
    if (AnnouncesTooMuch(exchange.request, state.limits.maxBodyBytes) &&
        (WaitsToSendItsBody(exchange.request) ||
         AnnouncesTooMuch(exchange.request, state.limits.maxDiscardedBytes))) {
      exchange.reply = Refusal(413, "The request's body is too large.");
      return state.Send(exchange);
    }
    return MHD_YES;
  }
  if (*uploadSize != 0) {
    exchange.bodyBytes += *uploadSize;
    if (exchange.bodyBytes <= state.limits.maxBodyBytes) {
      exchange.request.body.append(upload, *uploadSize);
    }
    *uploadSize = 0;
    // The library answers only before a body or after it: a body in chunks that goes on past
    // what is worth reading is cut off unanswered.
    return exchange.bodyBytes <= state.limits.maxDiscardedBytes ? MHD_YES : MHD_NO;
  }
  if (exchange.bodyBytes > state.limits.maxBodyBytes) {
    exchange.reply = Refusal(413, "The request's body is too large.");
    return state.Send(exchange);
  }
  if (exchange.dispatched) return MHD_YES;
  exchange.dispatched = true;
  state.SetDeadline(connection, kNoDeadline);  // the request is here; the worker takes its time
  if (state.Enqueue(&exchange)) return MHD_YES;
  exchange.reply = Reply{.none = true};
  return state.Send(exchange);
}

void* RequestStarts(void*, const char* uri, MHD_Connection* connection) {
  auto* exchange = new Exchange;
  exchange->connection = connection;
  exchange->request.target = uri == nullptr ? "" : uri;
  return exchange;
}

void RequestEnds(void*, MHD_Connection*, void** context, MHD_RequestTerminationCode) {
  delete static_cast<Exchange*>(*context);
  *context = nullptr;
}

MHD_Result MayConnect(void* cls, const sockaddr* address, socklen_t) {
  ServerState& state = Of(cls);
  std::lock_guard lock(state.liveMutex);
  const auto counted = state.perClient.find(ClientGroup(*address));
  const std::size_t held = counted == state.perClient.end() ? 0 : counted->second;
  const bool crowded = state.live.size() * 2 >= state.limits.maxConnections;
  const std::size_t most =
      crowded ? std::min(state.limits.crowdedPerClient, state.limits.maxConnectionsPerClient)
              : state.limits.maxConnectionsPerClient;
  return held < most ? MHD_YES : MHD_NO;
}

void ConnectionChanges(void* cls, MHD_Connection* connection, void**,
                       MHD_ConnectionNotificationCode change) {
  if (change == MHD_CONNECTION_NOTIFY_STARTED) {
    Of(cls).Started(connection);
  } else {
    Of(cls).Closed(connection);
  }
}

void Logged(void* cls, const char* format, va_list arguments) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, arguments);
  std::string line = text;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  Of(cls).lastLogged = line;
}

// Announces a body and fails to give it: the client sees the connection drop mid-reply.
ssize_t NoBody(void*, uint64_t, char*, size_t) { return MHD_CONTENT_READER_END_WITH_ERROR; }

void Shut(MHD_socket socket) {
#ifdef _WIN32
  shutdown(socket, SD_BOTH);
#else
  shutdown(socket, SHUT_RDWR);
#endif
}

}  // namespace

// Suspended under the lock the workers take it by, so none can resume it before it is suspended.
bool ServerState::Enqueue(Exchange* exchange) {
  {
    std::lock_guard lock(workMutex);
    if (stopping) return false;
    MHD_suspend_connection(exchange->connection);
    queue.push_back(exchange);
    if (idleWorkers == 0 && workers.size() < limits.workers) {
      workers.emplace_back([this] { Work(); });
    }
  }
  work.notify_one();
  return true;
}

void ServerState::Work() {
  std::unique_lock lock(workMutex);
  for (;;) {
    ++idleWorkers;
    work.wait(lock, [this] { return stopping || !queue.empty(); });
    --idleWorkers;
    if (queue.empty()) return;
    Exchange* exchange = queue.front();
    queue.pop_front();
    lock.unlock();
    auto reply = std::make_shared<PendingReply>();
    reply->state_ = this;
    reply->exchange_ = exchange;
    if (const MHD_ConnectionInfo* socket =
            MHD_get_connection_info(exchange->connection, MHD_CONNECTION_INFO_CONNECTION_FD)) {
      reply->socket_ = static_cast<std::intptr_t>(socket->connect_fd);
    }
    {
      std::lock_guard pendingLock(pendingMutex);
      pending.insert(reply);
    }
    try {
      responder(exchange->request, reply);
    } catch (const std::exception&) {
      reply->Send(Refusal(500, "The server failed to answer."));
    }
    {
      std::lock_guard replyLock(reply->mutex_);
      reply->responding_ = false;
      if (reply->resumeWhenReturned_) MHD_resume_connection(exchange->connection);
    }
    lock.lock();
  }
}

void ServerState::Forget(PendingReply* reply) {
  std::lock_guard lock(pendingMutex);
  for (auto it = pending.begin(); it != pending.end(); ++it) {
    if (it->get() == reply) {
      pending.erase(it);
      return;
    }
  }
}

MHD_Result ServerState::Send(Exchange& exchange) {
  const Reply& reply = *exchange.reply;
  if (reply.none) return MHD_NO;
  MHD_Response* response =
      reply.cutShort
          ? MHD_create_response_from_callback(reply.body.size(), 1024, NoBody, nullptr, nullptr)
          : MHD_create_response_from_buffer(reply.body.size(), const_cast<char*>(reply.body.data()),
                                            MHD_RESPMEM_MUST_COPY);
  if (response == nullptr) return MHD_NO;
  if (!reply.contentType.empty()) {
    MHD_add_response_header(response, "Content-Type", reply.contentType.c_str());
  }
  for (const auto& [name, value] : reply.headers) {
    MHD_add_response_header(response, name.c_str(), value.c_str());
  }
  // One request per connection, as the small servers of the controllers answer.
  MHD_add_response_header(response, "Connection", "close");
  const MHD_Result queued =
      MHD_queue_response(exchange.connection, static_cast<unsigned>(reply.status), response);
  MHD_destroy_response(response);
  SetDeadline(exchange.connection, Clock::now() + limits.sendDeadline);
  return queued;
}

void ServerState::Started(MHD_Connection* connection) {
  const MHD_ConnectionInfo* address =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  const MHD_ConnectionInfo* socket =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  std::lock_guard lock(liveMutex);
  Live& entry = live[connection];
  entry.socket = socket == nullptr ? MHD_INVALID_SOCKET : socket->connect_fd;
  entry.client = address == nullptr ? "" : ClientGroup(*address->client_addr);
  ++perClient[entry.client];
  entry.due = deadlines.emplace(Clock::now() + limits.requestDeadline, connection);
  deadlinesChanged.notify_one();
}

// Called before the library closes the socket, so the keeper never shuts another one.
void ServerState::Closed(MHD_Connection* connection) {
  std::lock_guard lock(liveMutex);
  const auto found = live.find(connection);
  if (found == live.end()) return;
  if (found->second.due != deadlines.end()) deadlines.erase(found->second.due);
  const auto counted = perClient.find(found->second.client);
  if (counted != perClient.end() && --counted->second == 0) perClient.erase(counted);
  live.erase(found);
}

void ServerState::SetDeadline(MHD_Connection* connection, Clock::time_point when) {
  std::lock_guard lock(liveMutex);
  const auto found = live.find(connection);
  if (found == live.end()) return;
  if (found->second.due != deadlines.end()) deadlines.erase(found->second.due);
  found->second.due = when == kNoDeadline ? deadlines.end() : deadlines.emplace(when, connection);
  deadlinesChanged.notify_one();
}

// The library times out silence only: a client that sends a byte now and then is shut off at
// its deadline here, which the library then sees as a closed connection. While replies are
// pending, it also looks every fifth of a second whether their clients have left.
void ServerState::KeepDeadlines() {
  constexpr auto kLookForGone = std::chrono::milliseconds(200);
  std::unique_lock lock(liveMutex);
  while (!keeperStops) {
    bool watching = false;
    {
      std::lock_guard pendingLock(pendingMutex);
      watching = !pending.empty();
    }
    auto wake = deadlines.empty() ? kNoDeadline : deadlines.begin()->first;
    if (watching) wake = std::min(wake, Clock::now() + kLookForGone);
    if (wake == kNoDeadline) {
      deadlinesChanged.wait(lock);
    } else {
      deadlinesChanged.wait_until(lock, wake);
    }
    ShutExpired(Clock::now());
    if (watching) {
      lock.unlock();
      LookForClientsGone();
      lock.lock();
    }
  }
}

void ServerState::ShutExpired(Clock::time_point now) {
  while (!deadlines.empty() && deadlines.begin()->first <= now) {
    const auto first = deadlines.begin();
    Live& entry = live.at(first->second);
    deadlines.erase(first);
    entry.due = deadlines.end();
    if (entry.socket != MHD_INVALID_SOCKET) Shut(entry.socket);
  }
}

// A client that closed its side while its reply was pending has left: after its request, it
// has nothing more to send.
void ServerState::LookForClientsGone() {
#ifndef _WIN32
  std::vector<std::shared_ptr<PendingReply>> watched;
  {
    std::lock_guard lock(pendingMutex);
    watched.assign(pending.begin(), pending.end());
  }
  std::vector<pollfd> sockets;
  for (const auto& reply : watched) {
    sockets.push_back({static_cast<int>(reply->socket_), POLLRDHUP, 0});
  }
  if (poll(sockets.data(), sockets.size(), 0) <= 0) return;
  for (std::size_t i = 0; i < watched.size(); ++i) {
    if ((sockets[i].revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0) continue;
    std::function<void()> gone;
    if (watched[i]->Settle(Reply{.none = true}, &gone) && gone) gone();
  }
#endif
}

void PendingReply::Send(Reply reply) { Settle(std::move(reply)); }

void PendingReply::WhenClientLeaves(std::function<void()> gone) {
  std::lock_guard lock(mutex_);
  gone_ = std::move(gone);
}

// True for the call that settled it; `gone` then takes what was to run when the client left.
bool PendingReply::Settle(Reply reply, std::function<void()>* gone) {
  std::lock_guard lock(mutex_);
  if (state_ == nullptr) return false;
  exchange_->reply = std::move(reply);
  state_->Forget(this);
  if (responding_) {
    resumeWhenReturned_ = true;
  } else {
    MHD_resume_connection(exchange_->connection);
  }
  state_ = nullptr;
  if (gone != nullptr) *gone = std::move(gone_);
  gone_ = nullptr;
  return true;
}

HttpServer::HttpServer(Handler handler, ServerLimits limits, const std::string& certificate,
                       const std::string& key)
    : HttpServer([handler = std::move(handler)](
                     const Request& request,
                     const std::shared_ptr<PendingReply>& reply) { reply->Send(handler(request)); },
                 limits, certificate, key) {}

HttpServer::HttpServer(Responder responder, ServerLimits limits, const std::string& certificate,
                       const std::string& key)
    : state_(std::make_unique<ServerState>()) {
  state_->responder = std::move(responder);
  state_->limits = limits;
  if (certificate.empty() != key.empty()) {
    throw std::runtime_error("A TLS certificate and its key go together: give both or neither.");
  }
  if (!certificate.empty()) {
    state_->certificate = ReadFile(certificate);
    state_->key = ReadFile(key);
  }
}

HttpServer::~HttpServer() { Stop(); }

namespace {

// The address to listen on, or nullopt for text that is not an IPv4 or IPv6 address.
std::optional<sockaddr_storage> ListenAddress(const std::string& host, int port) {
  sockaddr_storage address{};
  auto& v4 = reinterpret_cast<sockaddr_in&>(address);
  auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
  if (inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
  }
  if (inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(static_cast<std::uint16_t>(port));
    return address;
  }
  return std::nullopt;
}

// A socket of our own that listens on the address, so that the words for a port in use are ours
// and no other server can share the port: SO_REUSEADDR lets a restart take its port back from
// connections that are still closing; Windows holds the port exclusively.
NativeSocket Listen(const sockaddr_storage& address, const std::string& where) {
  StartSockets();
  const auto raw = ::socket(address.ss_family, SOCK_STREAM, IPPROTO_TCP);
  const auto listening = static_cast<NativeSocket>(raw);
  if (listening == kNoSocket) {
    throw std::runtime_error(where + SystemErrorText(LastSocketError()) + ".");
  }
  int on = 1;
  const auto* option = reinterpret_cast<const char*>(&on);
#ifdef _WIN32
  setsockopt(raw, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, option, sizeof on);
#else
  setsockopt(raw, SOL_SOCKET, SO_REUSEADDR, option, sizeof on);
#endif
  if (address.ss_family == AF_INET6) setsockopt(raw, IPPROTO_IPV6, IPV6_V6ONLY, option, sizeof on);
  const socklen_t length =
      address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  if (bind(raw, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
      listen(raw, SOMAXCONN) != 0) {
    const long error = LastSocketError();
    CloseSocket(listening);
    throw std::runtime_error(
        where + (IsAddressInUse(error) ? "the port is already in use" : SystemErrorText(error)) +
        ".");
  }
  return listening;
}

int BoundPort(NativeSocket listening) {
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  getsockname(static_cast<decltype(::socket(0, 0, 0))>(listening),
              reinterpret_cast<sockaddr*>(&bound), &length);
  return bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6&>(bound).sin6_port)
                                     : ntohs(reinterpret_cast<sockaddr_in&>(bound).sin_port);
}

unsigned Seconds(std::chrono::milliseconds duration) {
  return static_cast<unsigned>(std::max<long long>(1, (duration.count() + 999) / 1000));
}

}  // namespace

void HttpServer::Start(const std::string& host, int port) {
  const std::string where = "Cannot listen on " + host + " port " + std::to_string(port) + ": ";
  std::optional<sockaddr_storage> address = ListenAddress(host, port);
  if (!address || port < 0 || port > 65535) {
    throw std::runtime_error(where + "that is not an IP address and port.");
  }
  ServerState& s = *state_;
  const NativeSocket listening = Listen(*address, where);
  s.port = BoundPort(listening);
  unsigned flags = MHD_USE_AUTO_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
  if (address->ss_family == AF_INET6) flags |= MHD_USE_IPv6;
  if (!s.certificate.empty()) flags |= MHD_USE_TLS;
  std::vector<MHD_OptionItem> options = {
      {MHD_OPTION_EXTERNAL_LOGGER, reinterpret_cast<intptr_t>(&Logged), &s},
      {MHD_OPTION_LISTEN_SOCKET, static_cast<intptr_t>(listening), nullptr},
      {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(s.limits.maxConnections), nullptr},
      {MHD_OPTION_CONNECTION_TIMEOUT, static_cast<intptr_t>(Seconds(s.limits.idle)), nullptr},
      // The head is read into the connection's memory: room for the largest head allowed and a
      // little more, so that one that never ends is refused soon after it passes the limit.
      {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(s.limits.maxHeadBytes + 1024),
       nullptr},
      {MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(&RequestStarts), &s},
      {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&RequestEnds), &s},
      {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&ConnectionChanges), &s},
  };
  if (!s.certificate.empty()) {
    options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, s.key.data()});
    options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, s.certificate.data()});
  }
  options.push_back({MHD_OPTION_END, 0, nullptr});
  s.daemon = MHD_start_daemon(flags, 0, MayConnect, &s, Access, &s, MHD_OPTION_ARRAY,
                              options.data(), MHD_OPTION_END);
  if (s.daemon == nullptr) {
    CloseSocket(listening);
    throw std::runtime_error(
        where + (s.lastLogged.empty() ? "the server cannot start" : s.lastLogged) + ".");
  }
  s.keeper = std::thread([&s] { s.KeepDeadlines(); });
}

void HttpServer::Stop() {
  ServerState& s = *state_;
  if (s.daemon == nullptr) return;
  // No new connection, no new request for the workers; requests still queued go unanswered.
  const MHD_socket listening = MHD_quiesce_daemon(s.daemon);
  std::deque<Exchange*> unanswered;
  {
    std::lock_guard lock(s.workMutex);
    s.stopping = true;
    unanswered.swap(s.queue);
  }
  s.work.notify_all();
  for (Exchange* exchange : unanswered) {
    exchange->reply = Reply{.none = true};
    MHD_resume_connection(exchange->connection);
  }
  for (std::thread& worker : s.workers) worker.join();
  s.workers.clear();
  std::set<std::shared_ptr<PendingReply>> pending;
  {
    std::lock_guard lock(s.pendingMutex);
    pending = s.pending;
  }
  for (const auto& reply : pending) reply->Settle(Reply{.none = true});
  {
    std::lock_guard lock(s.liveMutex);
    s.keeperStops = true;
  }
  s.deadlinesChanged.notify_all();
  if (s.keeper.joinable()) s.keeper.join();
  MHD_stop_daemon(s.daemon);
  s.daemon = nullptr;
  if (listening != MHD_INVALID_SOCKET) CloseSocket(static_cast<NativeSocket>(listening));
}

int HttpServer::Port() const { return state_->port; }

bool HttpServer::Secure() const { return !state_->certificate.empty(); }

}  // namespace zvk::http
