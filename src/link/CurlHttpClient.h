#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>

#include "link/HttpClient.h"

namespace zvk {

/// HttpClient over libcurl. HTTP/1.0 requests; the wait runs libcurl's multi interface so the
/// keep-responsive hook is called every few milliseconds.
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
  struct Transfer;

  std::string Perform(const std::string& url, const std::string* formBody);
  void Configure(const std::string& url, const std::string* formBody, Transfer& transfer);
  void ConfigureTls(const std::string& url, const TlsSettings& tls);
  long ResponseCode() const;
  std::string Detail(CURLcode code) const;
  CURLcode Wait(Transfer& transfer);
  std::string Finish(CURLcode code, Transfer& transfer);
  void ApplyDeferred();
  void CloseConnections();

  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* transfer);
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* transfer);
  static curl_socket_t OnOpenSocket(void* self, curlsocktype purpose, curl_sockaddr* address);
  static int OnCloseSocket(void* self, curl_socket_t socket);

  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
  char errorText_[CURL_ERROR_SIZE] = {};
  std::optional<std::string> authorization_;
  std::string defaultCaFile_;  // the library's own authorities
  std::string caFile_;         // the file now set; empty: the default
  std::function<void()> keepResponsive_;
  int openSockets_ = 0;
  bool inRequest_ = false;
  bool abortRequested_ = false;
  bool stopped_ = false;
  bool disconnectDeferred_ = false;
  bool discardDeferred_ = false;
};

}  // namespace zvk
