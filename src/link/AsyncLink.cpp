#include "link/AsyncLink.h"

#include "link/FormEncoding.h"

namespace zvk {
namespace {

// The controller's own connection and name caches. In the loop's shared caches every request
// would walk every controller's entry (libcurl prunes its name cache on each look-up, and
// "127.0.0.1:port" is a name of its own per controller): a read would cost more as the fleet grows.
CURLSH* NewConnectionCache(CURL* easy, AsyncLink::Connections connections) {
  CURLSH* share = curl_share_init();
  if (share == nullptr) throw HttpError("The network library could not be initialised.");
  if (connections == AsyncLink::Connections::Kept) {
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  } else {
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  }
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_easy_setopt(easy, CURLOPT_SHARE, share);
  return share;
}

}  // namespace

AsyncLink::AsyncLink(Loop& loop, Connections connections)
    : loop_(loop),
      keep_(connections),
      connections_(NewConnectionCache(easy_.Handle(), connections)) {}

AsyncLink::~AsyncLink() {
  curl_easy_setopt(easy_.Handle(), CURLOPT_SHARE, nullptr);
  curl_share_cleanup(connections_);
}

void AsyncLink::Disconnect() {
  // Most controllers close the connection themselves: then there is nothing to drop.
  if (!easy_.Connected()) return;
  // Dropping the cache closes the connection it holds; cookies stay with the easy handle.
  curl_easy_setopt(easy_.Handle(), CURLOPT_SHARE, nullptr);
  curl_share_cleanup(connections_);
  connections_ = NewConnectionCache(easy_.Handle(), keep_);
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
