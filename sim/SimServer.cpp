#include "SimServer.h"

#include <httplib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace zvk::sim {
namespace {

// Enough workers that a few idle connections cannot hold up a real request, and a short wait
// for a request to arrive, after which an idle connection is closed.
constexpr std::size_t kWorkers = 16;
constexpr time_t kIdleSeconds = 2;

// No SO_REUSEPORT (the library's default sets it): a second simulator on a port already served
// must fail instead of sharing the requests with the first. On Windows SO_REUSEADDR would let it
// take the port over, so it asks for the port alone.
void ExclusiveSocketOptions(socket_t socket) {
  const int yes = 1;
#ifdef _WIN32
  setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
             sizeof yes);
#else
  setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

std::string LoggedRequest::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (SameIgnoringCase(key, name)) return value;
  }
  return "";
}

std::unique_ptr<httplib::Server> NewServer(const SimConfig& config) {
  if (config.tlsCertificate.empty() && config.tlsKey.empty()) {
    return std::make_unique<httplib::Server>();
  }
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
  throw std::runtime_error("This simulator was built without TLS: it serves http:// only.");
#else
  auto server =
      std::make_unique<httplib::SSLServer>(config.tlsCertificate.c_str(), config.tlsKey.c_str());
  if (!server->is_valid()) {
    throw std::runtime_error("The certificate \"" + config.tlsCertificate + "\" and key \"" +
                             config.tlsKey + "\" cannot be used together.");
  }
  return server;
#endif
}

SimServer::SimServer(SimConfig config, std::function<SimController::Clock::time_point()> now)
    : secure_(!config.tlsCertificate.empty() || !config.tlsKey.empty()),
      server_(NewServer(config)),
      controller_(std::move(config), std::move(now)) {
  const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
    Serve(request, response);
  };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  // Like the small HTTP/1.0 servers of real controllers: one request per connection.
  server_->set_keep_alive_max_count(1);
  server_->set_keep_alive_timeout(kIdleSeconds);
  server_->set_read_timeout(kIdleSeconds, 0);
  server_->set_socket_options(ExclusiveSocketOptions);
  server_->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
}

SimServer::~SimServer() { Stop(); }

void SimServer::Start(const std::string& host, int port) {
  host_ = host;
  errno = 0;
  port_ = port == 0 ? server_->bind_to_any_port(host) : port;
  if (port_ < 0 || (port != 0 && !server_->bind_to_port(host, port))) {
    const std::string reason = errno == EADDRINUSE ? "the port is already in use"
                               : errno != 0        ? std::strerror(errno)
                                                   : "the address cannot be used";
    throw std::runtime_error("Cannot listen on " + host + " port " + std::to_string(port) + ": " +
                             reason + ".");
  }
  thread_ = std::thread([this] {
    server_->listen_after_bind();
    listenEnded_ = true;
  });
  // A stop() that comes before the server runs would be lost, and its thread would never end.
  while (!server_->is_running() && !listenEnded_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void SimServer::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

std::vector<LoggedRequest> SimServer::Requests() const {
  std::lock_guard lock(mutex_);
  return {log_.begin(), log_.end()};
}

void SimServer::ClearRequests() {
  std::lock_guard lock(mutex_);
  firstEntry_ += log_.size();
  log_.clear();
}

void SimServer::SetLatency(std::chrono::milliseconds latency) {
  std::lock_guard lock(mutex_);
  latency_ = latency;
}

void SimServer::SetHang(bool hang) {
  {
    std::lock_guard lock(mutex_);
    hang_ = hang;
  }
  changed_.notify_all();
}

void SimServer::SetDropConnection(bool drop) {
  std::lock_guard lock(mutex_);
  drop_ = drop;
}

void SimServer::SetStatus(const std::string& path, int status) {
  std::lock_guard lock(mutex_);
  if (status == 0) {
    statuses_.erase(path);
  } else {
    statuses_[path] = status;
  }
}

void SimServer::SetRedirect(const std::string& path, const std::string& location) {
  std::lock_guard lock(mutex_);
  if (location.empty()) {
    redirects_.erase(path);
  } else {
    redirects_[path] = location;
  }
}

std::uint64_t SimServer::Log(const httplib::Request& request) {
  LoggedRequest logged;
  logged.method = request.method;
  logged.target = request.target;
  logged.version = request.version;
  logged.body = request.body;
  logged.received = std::chrono::steady_clock::now();
  for (const auto& [name, value] : request.headers) {
    // The server adds the addresses itself; they are not part of what the client sent.
    if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
        name == "LOCAL_PORT" || SameIgnoringCase(name, "Authorization")) {
      continue;
    }
    logged.headers.emplace_back(name, value);
  }
  if (const auto credentials = DecodeBasicCredentials(request.get_header_value("Authorization"))) {
    logged.user = credentials->user;
  }
  std::lock_guard lock(mutex_);
  log_.push_back(std::move(logged));
  if (log_.size() > kLogCapacity) {
    log_.pop_front();
    ++firstEntry_;
  }
  return firstEntry_ + log_.size() - 1;
}

void SimServer::OnAnswered(std::function<void(const LoggedRequest&)> watcher) {
  std::lock_guard lock(mutex_);
  answered_ = std::move(watcher);
}

void SimServer::LogAnswer(std::uint64_t entry, int status) {
  std::lock_guard lock(mutex_);
  if (entry >= firstEntry_ && entry - firstEntry_ < log_.size()) {
    LoggedRequest& logged = log_[static_cast<std::size_t>(entry - firstEntry_)];
    logged.status = status;
    if (answered_) answered_(logged);
  }
}

void SimServer::Serve(const httplib::Request& request, httplib::Response& response) {
  const std::uint64_t entry = Log(request);
  if (!WaitOutFaults()) return;

  int forcedStatus = 0;
  std::string redirect;
  bool drop = false;
  {
    std::lock_guard lock(mutex_);
    const auto forced = statuses_.find(request.path);
    forcedStatus = forced == statuses_.end() ? 0 : forced->second;
    const auto redirected = redirects_.find(request.path);
    if (redirected != redirects_.end()) redirect = redirected->second;
    drop = drop_;
  }
  if (!redirect.empty()) {
    response.status = 302;
    response.set_header("Location", redirect);
    LogAnswer(entry, response.status);
    return;
  }
  SimReply reply =
      forcedStatus != 0
          ? SimReply{forcedStatus, "text/html", "<html><body>refused</body></html>"}
          : controller_.Handle({request.method, request.target,
                                request.get_header_value("Authorization"), request.body});
  response.status = reply.status;
  LogAnswer(entry, reply.status);
  if (drop) {
    // Announce a body, then fail to provide it: the client sees the connection drop.
    response.set_content_provider(
        reply.body.size() + 1, reply.contentType,
        [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
    return;
  }
  response.set_content(reply.body, reply.contentType);
}

// Applies latency and hang; false when the server is stopping and no reply should be made.
bool SimServer::WaitOutFaults() {
  std::unique_lock lock(mutex_);
  if (latency_.count() > 0) {
    changed_.wait_for(lock, latency_, [this] { return stopping_; });
  }
  changed_.wait(lock, [this] { return !hang_ || stopping_; });
  return !stopping_;
}

}  // namespace zvk::sim
