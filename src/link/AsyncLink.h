#pragma once

#include <curl/curl.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/CurlEasy.h"
#include "link/HttpClient.h"
#include "link/Loop.h"
#include "link/Task.h"

namespace zvk {

/// One controller's link as a task awaits it: its requests go through the loop, which waits for
/// many controllers at once, and a task waiting for one holds no thread. Cookies, the
/// authentication state, the settings and the connection are this controller's own, as with
/// HttpClient: one request at a time, the connection reused while the controller keeps it open.
class AsyncLink {
 public:
  /// Whether a connection the controller keeps open is used again for the link's next request
  /// (until Disconnect), or closed after every request: a daemon that reads thousands of
  /// controllers one request at a time keeps no cache of connections per controller.
  enum class Connections { Kept, ClosedAfterEachRequest };

  explicit AsyncLink(Loop& loop, Connections connections = Connections::Kept);
  ~AsyncLink();
  AsyncLink(const AsyncLink&) = delete;
  AsyncLink& operator=(const AsyncLink&) = delete;

  HttpClientSettings& Settings() { return settings_; }
  Loop& GetLoop() { return loop_; }

  /// GETs `url` and gives the 2xx reply body as HttpClient::Get does. Throws HttpError, and
  /// HttpAborted when an interruption stopped it.
  Task<std::string> Get(std::string url);
  /// POSTs the form lines form-urlencoded, as HttpClient::Post does.
  Task<std::string> Post(std::string url, std::vector<std::string> fields);
  /// Whether a device answers at `url`: with `connectOnly` a connection to its host and port is
  /// made (and closed), else a GET must answer 2xx. Empty when it did, else why not, as a
  /// phrase ("the connection was refused"). Throws HttpAborted when it was called off.
  Task<std::string> Check(std::string url, bool connectOnly);
  /// Closes the connection, if one is open; keeps the authentication state. Between requests.
  void Disconnect();
  /// Forgets the authentication state: the next request builds it anew from the settings.
  void DiscardAuthentication() { easy_.DiscardAuthentication(); }
  /// Loop thread: ends the request under way, if any, with HttpAborted (nobody waits for its
  /// answer any more); its connection is closed.
  void Cancel() { loop_.Cancel(easy_); }
  bool Connected() const { return easy_.Connected(); }
  /// Called once for every request when it ends, successful or not.
  void SetRequestLog(std::function<void(const RequestRecord&)> log) { log_ = std::move(log); }

 private:
  Task<std::string> Perform(std::string url, std::optional<std::string> formBody);
  void Logged(const RequestRecord& record) const {
    if (log_) log_(record);
  }

  Loop& loop_;
  CurlEasy easy_;
  // The controller's own connection (and name) cache: the loop's would keep every controller's
  // connection until the end, and give no way to close one of them.
  Connections keep_;
  CURLSH* connections_ = nullptr;
  HttpClientSettings settings_;
  std::function<void(const RequestRecord&)> log_;
};

}  // namespace zvk
