#include "SimServer.h"

#include <httplib.h>
#include <strings.h>

#include <stdexcept>

namespace zvk::sim {

std::string LoggedRequest::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return "";
}

SimServer::SimServer(SimConfig config, std::function<SimController::Clock::time_point()> now)
    : controller_(std::move(config), std::move(now)), server_(std::make_unique<httplib::Server>()) {
  const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
    Serve(request, response);
  };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  // Like the small HTTP/1.0 servers of real controllers: one request per connection.
  server_->set_keep_alive_max_count(1);
}

SimServer::~SimServer() { Stop(); }

void SimServer::Start(const std::string& host, int port) {
  host_ = host;
  port_ = port == 0 ? server_->bind_to_any_port(host) : port;
  if (port_ < 0 || (port != 0 && !server_->bind_to_port(host, port))) {
    throw std::runtime_error("Cannot listen on " + host + " port " + std::to_string(port) + ".");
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
  return log_;
}

void SimServer::ClearRequests() {
  std::lock_guard lock(mutex_);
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

void SimServer::Serve(const httplib::Request& request, httplib::Response& response) {
  LoggedRequest logged{request.method, request.target, request.version, {}, request.body};
  for (const auto& [name, value] : request.headers) {
    // The server adds these itself; they are not part of what the client sent.
    if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
        name == "LOCAL_PORT") {
      continue;
    }
    logged.headers.emplace_back(name, value);
  }
  {
    std::lock_guard lock(mutex_);
    log_.push_back(logged);
  }
  if (!WaitOutFaults()) return;

  int forcedStatus = 0;
  bool drop = false;
  {
    std::lock_guard lock(mutex_);
    const auto forced = statuses_.find(request.path);
    forcedStatus = forced == statuses_.end() ? 0 : forced->second;
    drop = drop_;
  }
  SimReply reply =
      forcedStatus != 0
          ? SimReply{forcedStatus, "text/html", "<html><body>refused</body></html>"}
          : controller_.Handle({request.method, request.target,
                                request.get_header_value("Authorization"), request.body});
  response.status = reply.status;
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
