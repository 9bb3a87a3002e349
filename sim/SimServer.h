#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "SimController.h"
#include "http/HttpServer.h"

namespace zvk::sim {

/// One request as the simulator received it. Credentials are never kept: the Authorization
/// header is left out of `headers`, and only the user name it carried is noted. A body is kept
/// up to kLoggedBodyBytes.
struct LoggedRequest {
  std::string method;
  std::string target;   ///< path and query as sent
  std::string version;  ///< "HTTP/1.0"
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string user;  ///< the user name of the Basic credentials; empty when none came
  int status = 0;    ///< the status of the answer; 0 while none has been given
  std::chrono::steady_clock::time_point received;  ///< when it came, to order several servers

  /// The first value of a header, by case-insensitive name; empty when absent.
  std::string Header(const std::string& name) const;
};

/// The simulated controller as a real HTTP server on its own thread, with a request log and
/// fault knobs for tests.
class SimServer {
 public:
  /// Throws std::runtime_error when the TLS certificate and key of `config` cannot be used.
  explicit SimServer(SimConfig config, std::function<SimController::Clock::time_point()> now =
                                           SimController::Clock::now);
  ~SimServer();
  SimServer(const SimServer&) = delete;
  SimServer& operator=(const SimServer&) = delete;

  /// Starts listening; port 0 picks a free port. Throws std::runtime_error when it cannot bind.
  void Start(const std::string& host = "127.0.0.1", int port = 0);
  /// Ends every hang and stops the server; safe to call twice.
  void Stop();

  int Port() const { return server_.Port(); }
  const std::string& Host() const { return host_; }
  /// "http" or "https".
  const char* Scheme() const { return server_.Secure() ? "https" : "http"; }

  SimController& Controller() { return controller_; }

  /// The latest requests, oldest first: at most kLogCapacity, so a long run keeps its memory.
  std::vector<LoggedRequest> Requests() const;
  static constexpr std::size_t kLoggedBodyBytes = 4096;
  /// Called with each request once it has been answered, from the thread that served it.
  void OnAnswered(std::function<void(const LoggedRequest&)> watcher);
  void ClearRequests();
  static constexpr std::size_t kLogCapacity = 1024;

  // Fault knobs; each holds until changed.
  void SetLatency(std::chrono::milliseconds latency);
  /// Accept requests but never answer them until the hang is lifted or the server stops.
  void SetHang(bool hang);
  /// Send the reply's headers, then close the connection without the body.
  void SetDropConnection(bool drop);
  /// Answer every request for `path` with this status (404 makes a missing page); 0 clears it.
  void SetStatus(const std::string& path, int status);
  /// Answer every request for `path` with "302 Found" to `location`; empty clears it.
  void SetRedirect(const std::string& path, const std::string& location);

 private:
  http::Reply Serve(const http::Request& request);
  std::uint64_t Log(const http::Request& request);
  void LogAnswer(std::uint64_t entry, int status);
  bool WaitOutFaults();

  http::HttpServer server_;
  SimController controller_;
  std::string host_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<LoggedRequest> log_;
  std::uint64_t firstEntry_ = 0;  // the number of log_.front(), counting every request ever
  std::chrono::milliseconds latency_{0};
  bool hang_ = false;
  bool drop_ = false;
  bool stopping_ = false;
  std::map<std::string, int> statuses_;
  std::map<std::string, std::string> redirects_;
  std::function<void(const LoggedRequest&)> answered_;
};

}  // namespace zvk::sim
