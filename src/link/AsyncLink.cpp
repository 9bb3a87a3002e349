#include "link/AsyncLink.h"

#include <cctype>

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

// libcurl's reason as the end of a sentence about a device (not a controller).
std::string WhyNotAnswered(CURLcode code, long status) {
  switch (code) {
    case CURLE_OK:
      return status / 100 == 2 ? "" : "it answered HTTP status " + std::to_string(status);
    case CURLE_COULDNT_CONNECT:
      return "the connection was refused or the host cannot be reached";
    case CURLE_OPERATION_TIMEDOUT:
      return "no answer in time";
    case CURLE_COULDNT_RESOLVE_HOST:
      return "the host name cannot be found";
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      return "the connection was closed without an answer";
    default:
      break;
  }
  std::string reason = curl_easy_strerror(code);
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(reason[0]));
  return reason;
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

Task<std::string> AsyncLink::Check(std::string url, bool connectOnly) {
  easy_.Begin(settings_, url, nullptr);
  CURL* handle = easy_.Handle();
  curl_easy_setopt(handle, CURLOPT_CONNECT_ONLY, connectOnly ? 1L : 0L);
  const Loop::Outcome outcome = co_await loop_.Perform(easy_);
  curl_easy_setopt(handle, CURLOPT_CONNECT_ONLY, 0L);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  Disconnect();  // a connection made only to see that it can be is not kept
  if (outcome.aborted) throw HttpAborted();
  // A body past the reply limit still came with the status that counts.
  const CURLcode code = outcome.code == CURLE_WRITE_ERROR && status != 0 ? CURLE_OK : outcome.code;
  co_return WhyNotAnswered(code, connectOnly && code == CURLE_OK ? 200 : status);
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
