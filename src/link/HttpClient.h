#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zvk {

/// Where a request failed: on the way (no connection, a time-out, a certificate that does not
/// check out), in a reply outside the success range, or in a reply that could not be used.
enum class HttpFailure { Network, Status, Reply };

/// A failed request. what() is the sentence the user reads: for a refused reply the status line
/// exactly as the controller sent it ("HTTP/1.0 404 Not Found"), otherwise a description of the
/// failure.
class HttpError : public std::runtime_error {
 public:
  explicit HttpError(const std::string& message, HttpFailure failure = HttpFailure::Network,
                     long status = 0)
      : std::runtime_error(message), failure_(failure), status_(status) {}

  HttpFailure Failure() const { return failure_; }
  /// The reply's status code for HttpFailure::Status; 0 otherwise.
  long Status() const { return status_; }

 private:
  HttpFailure failure_;
  long status_;
};

/// The request in progress was abandoned through HttpClient::Abort().
class HttpAborted : public HttpError {
 public:
  HttpAborted() : HttpError("The request to the controller was cancelled.") {}
};

/// How an https:// controller proves who it is. By default its certificate must chain to one of
/// the system's certificate authorities and name the host that was asked for. A pinned key
/// proves it by itself (a controller's own certificate is often self-signed); with a CA file as
/// well, both must hold.
struct TlsSettings {
  std::string caFile;           ///< trust this authority (a PEM file) instead of the system's
  std::string pinnedPublicKey;  ///< "sha256//BASE64": accept only this public key
  bool insecure = false;        ///< check nothing; only when a person asked for it
};

/// One request as it went, for a person who wants to see the wire: never the credentials.
struct RequestRecord {
  std::string method;
  std::string url;
  long status = 0;  ///< 0 when no reply came
  std::size_t bytes = 0;
  std::chrono::milliseconds elapsed{0};
  std::string failure;  ///< empty when it succeeded
};

/// The read time-out a client has unless told otherwise.
inline constexpr std::chrono::milliseconds kDefaultReadTimeout{15000};

/// How the client talks to the controller. The defaults are those of a freshly created window;
/// the status read's set-up changes them.
struct HttpClientSettings {
  std::string userAgent = "Mozilla/3.1 (compatible)";
  std::string accept = "text/html, */*";
  /// Send basic credentials with every request, without waiting for a challenge.
  bool basicAuthWithoutChallenge = false;
  std::string userName;  ///< UTF-8; sent as ISO-8859-1.
  std::string password;  ///< UTF-8; sent as ISO-8859-1.
  bool followRedirects = true;
  int maxRedirects = 10;
  /// Zero leaves the library's own connect time-out; the whole request's limit holds anyway.
  std::chrono::milliseconds connectTimeout{0};
  /// Longest silence from the controller once the request is on its way; zero sets none.
  std::chrono::milliseconds readTimeout = kDefaultReadTimeout;
  /// Longest a whole request may take, connecting included, however steadily the controller
  /// trickles its reply; zero means four times the read time-out (or the default's).
  std::chrono::milliseconds requestTimeout{0};
  std::size_t maxReplyBytes = std::size_t{1} << 20;
  TlsSettings tls;
  std::vector<std::string> headers;  ///< more header lines, "Name: value"
};

/// The limit of a whole request under these settings: never none, whatever they say.
std::chrono::milliseconds RequestTimeLimit(const HttpClientSettings& settings);

/// The User-Agent the client sends once it is set up for a controller.
inline constexpr const char* kControllerUserAgent =
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0; Q312461; .NET CLR 1.0.3705)";

/// Sets up the client for a controller, as every status read does before its first request:
/// credentials sent without waiting for a challenge, the controller user agent, redirects
/// followed and a 5000 ms connect time-out. The authentication state is left alone.
void PrepareForController(HttpClientSettings& settings, const std::string& userName,
                          const std::string& password);

/// The controller link. Abstract so that the window's routines run against a fake in tests and
/// the transport can be replaced.
///
/// Cookies are always accepted and kept in memory for the life of the client. At most one
/// connection is held; it is reused while the controller keeps it open.
class HttpClient {
 public:
  virtual ~HttpClient() = default;

  HttpClientSettings& Settings() { return settings_; }
  const HttpClientSettings& Settings() const { return settings_; }

  /// GETs `url` and returns the 2xx reply body as Windows-1252 text (a body declared as UTF-8 is
  /// narrowed, anything else is taken byte for byte). Throws HttpError on any other outcome.
  virtual std::string Get(const std::string& url) = 0;

  /// POSTs the form lines ("name=value", in order) form-urlencoded; returns the reply body as Get
  /// does. Throws HttpError.
  virtual std::string Post(const std::string& url, const std::vector<std::string>& fields) = 0;

  /// Closes the connection, if one is open; keeps the authentication state. Called during a
  /// request (from the keep-responsive hook), it takes effect when that request ends.
  virtual void Disconnect() = 0;

  /// Forgets the authentication state: the next request builds it anew from the settings' user
  /// name and password. Deferred like Disconnect() while a request is under way.
  virtual void DiscardAuthentication() = 0;

  /// Whether a connection to the controller is held open.
  virtual bool Connected() const = 0;

  /// Called every few milliseconds while a request waits, so a window can keep handling events.
  virtual void SetKeepResponsive(std::function<void()> hook) = 0;

  /// Called once for every request when it ends, successful or not.
  void SetRequestLog(std::function<void(const RequestRecord&)> log) { log_ = std::move(log); }

  /// From inside the keep-responsive hook: abandon the request in progress, which then throws
  /// HttpAborted. Outside a request it does nothing.
  virtual void Abort() = 0;

  /// Abandons the request in progress and refuses every later one with HttpAborted: the window
  /// is closing, and a command still unwinding must not go on talking to the controller.
  virtual void Stop() = 0;

 protected:
  void Logged(const RequestRecord& record) const {
    if (log_) log_(record);
  }

 private:
  HttpClientSettings settings_;
  std::function<void(const RequestRecord&)> log_;
};

}  // namespace zvk
