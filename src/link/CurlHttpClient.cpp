#include "link/CurlHttpClient.h"

#include <algorithm>

#include "link/FormEncoding.h"

namespace zvk {
namespace {

using Clock = std::chrono::steady_clock;
// How often a wait calls the keep-responsive hook: often enough that a window feels alive.
constexpr long kResponsiveMs = 10;

CURLM* NewMulti() {
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) throw HttpError("The network library could not be initialised.");
  // One controller, one connection at a time.
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 1L);
  curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, 1L);
  return multi;
}

}  // namespace

CurlHttpClient::CurlHttpClient() = default;

CurlHttpClient::~CurlHttpClient() {
  // The connection cache belongs to the multi handle; closing it calls back into the easy one.
  if (multi_ != nullptr) curl_multi_cleanup(multi_);
}

CurlEasy& CurlHttpClient::Easy() {
  if (!easy_) {
    easy_ = std::make_unique<CurlEasy>();
    multi_ = NewMulti();
  }
  return *easy_;
}

std::string CurlHttpClient::Get(const std::string& url) { return Perform(url, nullptr); }

std::string CurlHttpClient::Post(const std::string& url, const std::vector<std::string>& fields) {
  const std::string body = FormBody(fields);
  return Perform(url, &body);
}

void CurlHttpClient::Disconnect() {
  if (inRequest_) {
    disconnectDeferred_ = true;
  } else {
    CloseConnections();
  }
}

void CurlHttpClient::DiscardAuthentication() {
  if (inRequest_) {
    discardDeferred_ = true;
  } else if (easy_) {
    easy_->DiscardAuthentication();
  }
}

bool CurlHttpClient::Connected() const { return easy_ && easy_->Connected(); }

void CurlHttpClient::SetKeepResponsive(std::function<void()> hook) {
  keepResponsive_ = std::move(hook);
}

void CurlHttpClient::Abort() {
  if (inRequest_) abortRequested_ = true;
}

void CurlHttpClient::Stop() {
  stopped_ = true;
  Abort();
}

std::string CurlHttpClient::Perform(const std::string& url, const std::string* formBody) {
  if (stopped_) throw HttpAborted();
  if (inRequest_) throw HttpError("Another request to the controller is still under way.");
  CurlEasy& easy = Easy();
  inRequest_ = true;
  abortRequested_ = false;
  struct EndOfRequest {
    CurlHttpClient& client;
    ~EndOfRequest() {
      curl_multi_remove_handle(client.multi_, client.easy_->Handle());
      curl_easy_setopt(client.easy_->Handle(), CURLOPT_HTTPHEADER, nullptr);
      client.inRequest_ = false;
      client.ApplyDeferred();
    }
  } endOfRequest{*this};

  easy.Begin(Settings(), url, formBody);
  try {
    const CURLcode code = Wait();
    const RequestRecord record = easy_->Record();  // before Finish takes the body
    std::string body = easy_->Finish(code);
    Logged(record);
    return body;
  } catch (const HttpError& e) {
    RequestRecord record = easy_->Record();
    record.failure = e.what();
    Logged(record);
    throw;
  }
}

CURLcode CurlHttpClient::Wait() {
  curl_multi_add_handle(multi_, easy_->Handle());
  for (;;) {
    int running = 0;
    curl_multi_perform(multi_, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg == CURLMSG_DONE) return message->data.result;
    }
    const auto now = Clock::now();
    if (easy_->Expired(now)) return CURLE_OPERATION_TIMEDOUT;
    // Asleep until the socket stirs, libcurl's own next deadline or the request's.
    long waitMs = std::max<long>(
        1, static_cast<long>(
               std::chrono::ceil<std::chrono::milliseconds>(easy_->Deadline() - now).count()));
    if (keepResponsive_) waitMs = std::min(waitMs, kResponsiveMs);
    curl_multi_poll(multi_, nullptr, 0, static_cast<int>(std::min<long>(waitMs, 1 << 30)), nullptr);
    if (keepResponsive_) keepResponsive_();
    if (abortRequested_) {
      // libcurl drops an abandoned transfer's connection without calling the close callback;
      // it was the one connection this client holds.
      curl_multi_remove_handle(multi_, easy_->Handle());
      CloseConnections();
      easy_->ForgetConnections();
      throw HttpAborted();
    }
  }
}

void CurlHttpClient::ApplyDeferred() {
  if (disconnectDeferred_) CloseConnections();
  if (discardDeferred_ && easy_) easy_->DiscardAuthentication();
  disconnectDeferred_ = discardDeferred_ = false;
}

void CurlHttpClient::CloseConnections() {
  // Dropping the multi handle closes the connection it caches; cookies stay with the easy handle.
  if (multi_ == nullptr) return;
  curl_multi_cleanup(multi_);
  multi_ = NewMulti();
}

}  // namespace zvk
