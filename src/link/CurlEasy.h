#pragma once

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "link/HttpClient.h"

namespace zvk {

/// One controller's side of libcurl: its easy handle (its cookies kept for its life), its
/// authentication state, and what one request gathers on the way. It knows how to set a request
/// up, when the request has waited too long, and what its outcome means; waiting is its driver's:
/// the client that waits for its own requests (the window's), or the loop that waits for many
/// controllers at once.
class CurlEasy {
 public:
  using Clock = std::chrono::steady_clock;

  CurlEasy();
  ~CurlEasy();
  CurlEasy(const CurlEasy&) = delete;
  CurlEasy& operator=(const CurlEasy&) = delete;

  CURL* Handle() const { return easy_; }

  /// Sets the next request up: the settings' credentials (building the authentication state if
  /// there is none and they say to send it unasked), headers, TLS, limits. `formBody` null: GET.
  void Begin(const HttpClientSettings& settings, const std::string& url,
             const std::string* formBody);
  /// Notes what the transfer has done since: the moment it got on its way starts the silence.
  void Progress();
  /// The earliest moment the request under way runs out of time: its silence or its whole limit.
  Clock::time_point Deadline() const;
  /// Whether the request under way has run out of time by `now`; it then ends as timed out.
  bool Expired(Clock::time_point now);
  /// The outcome of the request that ended with `code`: the 2xx body as Windows-1252 text, or
  /// HttpError with the sentence for the failure.
  std::string Finish(CURLcode code);
  /// What the request under way amounts to for a request log (method, URL, status, bytes, time).
  RequestRecord Record() const;

  void DiscardAuthentication() { authorization_.reset(); }
  /// Whether a connection of this handle is open.
  bool Connected() const { return openSockets_ > 0; }
  /// A connection dropped without its close callback (an abandoned transfer).
  void ForgetConnections() { openSockets_ = 0; }

 private:
  struct Transfer;

  void ConfigureTls(const std::string& url, const TlsSettings& tls);
  long ResponseCode() const;
  std::string Detail(CURLcode code) const;

  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* transfer);
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* transfer);
  static curl_socket_t OnOpenSocket(void* self, curlsocktype purpose, curl_sockaddr* address);
  static int OnCloseSocket(void* self, curl_socket_t socket);

  CURL* easy_ = nullptr;
  char errorText_[CURL_ERROR_SIZE] = {};
  std::optional<std::string> authorization_;
  std::string defaultCaFile_;    // the library's own authorities
  std::string caFile_;           // the file now set; empty: the default
  HttpClientSettings settings_;  // of the request under way
  std::unique_ptr<Transfer> transfer_;
  int openSockets_ = 0;
  long socketError_ = 0;  // why the last socket could not be made; 0 when it was
};

/// libcurl's one initialisation for the process. Throws HttpError when it fails.
void InitCurlOnce();

}  // namespace zvk
