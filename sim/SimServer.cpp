/*
 * Runs the simulated controller behind a real HTTP server and lets tests bend its answers. Serve
 * takes a request through every stage: Log numbers and stores it, WaitOutFaults holds it for the
 * latency or a hang, then a redirect, a forced status or the controller supplies the reply, and
 * LogAnswer fills in the status. mutex_ guards the log and the fault settings, and changed_ wakes
 * waiting requests when a hang is lifted or the server stops.
 */
#include "SimServer.h"

#include <algorithm>

namespace zvk::sim {
namespace {

// What one client may cost the simulator: a few requests at once are what a program sends, and
// every request must arrive whole within its deadline. Like the small HTTP/1.0 servers of real
// controllers, it answers one request per connection.
http::ServerLimits Limits() {
  http::ServerLimits limits;
  limits.workers = 16;
  limits.requestDeadline = std::chrono::seconds(3);
  limits.idle = std::chrono::seconds(2);
  limits.maxBodyBytes = 64 * 1024;  // the longest form a controller takes is a few hundred bytes
  limits.maxConnectionsPerClient = 64;
  return limits;
}

}  // namespace

std::string LoggedRequest::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (http::SameHeaderName(key, name)) return value;
  }
  return "";
}

// server_ is declared before controller_, so it reads the TLS settings while config is still
// whole; only then is config moved into the controller. Swapping the two members would hand the
// server moved-from strings.
SimServer::SimServer(SimConfig config, std::function<SimController::Clock::time_point()> now)
    : server_([this](const http::Request& request) { return Serve(request); }, Limits(),
              config.tlsCertificate, config.tlsKey),
      controller_(std::move(config), std::move(now)) {}

SimServer::~SimServer() { Stop(); }

void SimServer::Start(const std::string& host, int port) {
  host_ = host;
  server_.Start(host, port);
}

// Requests held by WaitOutFaults must be released first: the flag is set under the lock and
// announced before server_.Stop(), so no handler is still waiting on a hang while the server shuts
// down.
void SimServer::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  server_.Stop();
}

std::vector<LoggedRequest> SimServer::Requests() const {
  std::lock_guard lock(mutex_);
  return {log_.begin(), log_.end()};
}

void SimServer::ClearRequests() {
  std::lock_guard lock(mutex_);
  // Numbers keep counting across a clear, so a request still being served cannot write its status
  // into a newer entry.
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

void SimServer::OnAnswered(std::function<void(const LoggedRequest&)> watcher) {
  std::lock_guard lock(mutex_);
  answered_ = std::move(watcher);
}

std::uint64_t SimServer::Log(const http::Request& request) {
  LoggedRequest logged;
  logged.method = request.method;
  logged.target = request.target;
  logged.version = request.version;
  logged.body = request.body.substr(0, kLoggedBodyBytes);
  logged.received = std::chrono::steady_clock::now();
  for (const auto& [name, value] : request.headers) {
    if (!http::SameHeaderName(name, "Authorization")) logged.headers.emplace_back(name, value);
  }
  if (const auto credentials = DecodeBasicCredentials(request.Header("Authorization"))) {
    logged.user = credentials->user;
  }
  std::lock_guard lock(mutex_);
  log_.push_back(std::move(logged));
  if (log_.size() > kLogCapacity) {
    log_.pop_front();
    ++firstEntry_;
  }
  // The number stays valid while entries fall off the front: after 1025 requests firstEntry_ is 1
  // and the log holds 1024, so the latest is 1024.
  return firstEntry_ + log_.size() - 1;
}

void SimServer::LogAnswer(std::uint64_t entry, int status) {
  std::lock_guard lock(mutex_);
  // The entry may have been dropped or cleared meanwhile. The first test also keeps the unsigned
  // subtraction from wrapping.
  if (entry >= firstEntry_ && entry - firstEntry_ < log_.size()) {
    LoggedRequest& logged = log_[static_cast<std::size_t>(entry - firstEntry_)];
    logged.status = status;
    // The watcher runs with mutex_ held, so it must not call back into methods that lock it, such
    // as Requests.
    if (answered_) answered_(logged);
  }
}

http::Reply SimServer::Serve(const http::Request& request) {
  const std::uint64_t entry = Log(request);
  // A request cut off by the stop keeps status 0 in the log and never reaches the watcher.
  if (!WaitOutFaults()) return {.none = true};

  int forcedStatus = 0;
  std::string redirect;
  bool drop = false;
  {
    std::lock_guard lock(mutex_);
    const auto forced = statuses_.find(request.Path());
    forcedStatus = forced == statuses_.end() ? 0 : forced->second;
    const auto redirected = redirects_.find(request.Path());
    if (redirected != redirects_.end()) redirect = redirected->second;
    drop = drop_;
  }
  http::Reply reply;
  // A redirect wins over a forced status for the same path, and either keeps the request from the
  // controller.
  if (!redirect.empty()) {
    reply.status = 302;
    reply.headers = {{"Location", redirect}};
  } else if (forcedStatus != 0) {
    reply = {forcedStatus, "text/html", {}, "<html><body>refused</body></html>"};
  } else {
    const SimReply answer = controller_.Handle(
        {request.method, request.target, request.Header("Authorization"), request.body});
    reply = {answer.status, answer.contentType, {}, answer.body};
  }
  // Announce a body, then fail to provide it: the client sees the connection drop.
  reply.cutShort = drop;
  LogAnswer(entry, reply.status);
  return reply;
}

// Applies latency and hang; false when the server is stopping and no reply should be made.
bool SimServer::WaitOutFaults() {
  std::unique_lock lock(mutex_);
  // Waiting releases the lock, so delayed requests overlap rather than queue. A changed latency
  // applies to later requests, not to one already waiting.
  if (latency_.count() > 0) {
    changed_.wait_for(lock, latency_, [this] { return stopping_; });
  }
  changed_.wait(lock, [this] { return !hang_ || stopping_; });
  return !stopping_;
}

}  // namespace zvk::sim
