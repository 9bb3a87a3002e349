#include "link/AsyncLink.h"

#include "link/FormEncoding.h"

namespace zvk {
namespace {

CURLSH* NewConnectionCache(CURL* easy) {
  CURLSH* share = curl_share_init();
  if (share == nullptr) throw HttpError("The network library could not be initialised.");
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  curl_easy_setopt(easy, CURLOPT_SHARE, share);
  return share;
}

}  // namespace

AsyncLink::AsyncLink(Loop& loop) : loop_(loop), connections_(NewConnectionCache(easy_.Handle())) {}

AsyncLink::~AsyncLink() {
  curl_easy_setopt(easy_.Handle(), CURLOPT_SHARE, nullptr);
  curl_share_cleanup(connections_);
}

void AsyncLink::Disconnect() {
  // Dropping the cache closes the connection it holds; cookies stay with the easy handle.
  curl_easy_setopt(easy_.Handle(), CURLOPT_SHARE, nullptr);
  curl_share_cleanup(connections_);
  connections_ = NewConnectionCache(easy_.Handle());
}

Task<std::string> AsyncLink::Get(std::string url) { return Perform(std::move(url), std::nullopt); }

Task<std::string> AsyncLink::Post(std::string url, std::vector<std::string> fields) {
  return Perform(std::move(url), FormBody(fields));
}

Task<std::string> AsyncLink::Perform(std::string url, std::optional<std::string> formBody) {
  easy_.Begin(settings_, url, formBody ? &*formBody : nullptr);
  const Loop::Outcome outcome = co_await loop_.Perform(easy_);
  curl_easy_setopt(easy_.Handle(), CURLOPT_HTTPHEADER, nullptr);
  RequestRecord record = easy_.Record();
  if (outcome.aborted) {
    record.failure = HttpAborted().what();
    Logged(record);
    throw HttpAborted();
  }
  std::string body;
  try {
    body = easy_.Finish(outcome.code);
  } catch (const HttpError& e) {
    record.failure = e.what();
    Logged(record);
    throw;
  }
  Logged(record);
  co_return body;
}

}  // namespace zvk
