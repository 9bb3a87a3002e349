#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>

#include "link/CurlEasy.h"
#include "link/HttpClient.h"

namespace zvk {

/// HttpClient over libcurl, waiting for its own requests. HTTP/1.0 requests; the wait sleeps in
/// curl_multi_poll until the socket stirs or the request's nearest deadline, and with a
/// keep-responsive hook wakes every few milliseconds to call it.
class CurlHttpClient final : public HttpClient {
 public:
  CurlHttpClient();
  ~CurlHttpClient() override;
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  std::string Get(const std::string& url) override;
  std::string Post(const std::string& url, const std::vector<std::string>& fields) override;
  void Disconnect() override;
  void DiscardAuthentication() override;
  bool Connected() const override;
  void SetKeepResponsive(std::function<void()> hook) override;
  void Abort() override;
  void Stop() override;

 private:
  CurlEasy& Easy();
  std::string Perform(const std::string& url, const std::string* formBody);
  CURLcode Wait();
  void ApplyDeferred();
  void CloseConnections();

  // Made at the first request: a window is drawn before libcurl and its TLS library start up.
  std::unique_ptr<CurlEasy> easy_;
  CURLM* multi_ = nullptr;
  std::function<void()> keepResponsive_;
  bool inRequest_ = false;
  bool abortRequested_ = false;
  bool stopped_ = false;
  bool disconnectDeferred_ = false;
  bool discardDeferred_ = false;
};

}  // namespace zvk
