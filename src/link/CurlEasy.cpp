/*
 * Prepares one HTTP request at a time on a reusable libcurl handle and turns its outcome into a
 * reply body or an HttpError worded for a person. Begin sets the handle up with a fresh Transfer;
 * while libcurl works, OnHeader and OnBody fill it, and whoever drives the handle asks Deadline
 * and Expired about the time limits. Afterwards Record must be taken before Finish, which may move
 * the body out. The cookies, the authorization value and the CA file last applied stay from one
 * request to the next.
 */
#include "link/CurlEasy.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "link/CodePage.h"
#include "link/ControllerUrl.h"
#include "link/FormEncoding.h"
#include "platform/Sockets.h"

namespace zvk {
namespace {

using Clock = std::chrono::steady_clock;
// A controller's reply headers take a few hundred bytes; endless ones are cut off here.
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Decides in Finish whether the body is converted. From `text/html; charset="UTF-8"` the lowered
// text behind "charset=" is freed of quotes and cut at the first ";" or blank, which leaves
// "utf-8". A missing header counts as no.
bool DeclaresUtf8(const char* contentType) {
  if (contentType == nullptr) return false;
  const std::string type = Lower(contentType);
  const auto at = type.find("charset=");
  if (at == std::string::npos) return false;
  std::string charset = type.substr(at + 8);
  charset.erase(std::remove(charset.begin(), charset.end(), '"'), charset.end());
  charset = charset.substr(0, charset.find_first_of("; \t"));
  return charset == "utf-8" || charset == "utf8";
}

// "HOST port PORT" of the address that failed, for messages.
std::string Where(const char* url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  char* host = nullptr;
  char* port = nullptr;
  // The address as it stands remains the answer when it cannot be parsed, so a message still names
  // something.
  std::string where = url != nullptr ? url : "";
  if (parsed && url != nullptr && curl_url_set(parsed.get(), CURLUPART_URL, url, 0) == CURLUE_OK &&
      curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(parsed.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    where = std::string(host) + " port " + port;
  }
  // The strings from curl_url_get are the caller's to free, also when only the host was obtained;
  // curl_free accepts null.
  curl_free(host);
  curl_free(port);
  return where;
}

// The same address with the other scheme, as a person would write it: "https://HOST:PORT".
std::string WithScheme(const char* url, const char* scheme) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  char* host = nullptr;
  char* port = nullptr;
  std::string address;
  if (parsed && url != nullptr && curl_url_set(parsed.get(), CURLUPART_URL, url, 0) == CURLUE_OK &&
      curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(parsed.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    address = std::string(scheme) + "://" + host + ":" + port;
  }
  curl_free(host);
  curl_free(port);
  return address;
}

bool IsHttps(const char* url) { return url != nullptr && Lower(url).starts_with("https://"); }

// Whole seconds are shown as such: 2000 gives "2 s", 1500 gives "1500 ms".
std::string Duration(std::chrono::milliseconds ms) {
  if (ms.count() % 1000 == 0) return std::to_string(ms.count() / 1000) + " s";
  return std::to_string(ms.count()) + " ms";
}

std::chrono::milliseconds Since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// The largest unit that divides evenly is taken, so nothing is rounded: 65536 gives "64 KiB", 1536
// gives "1536 bytes".
std::string Size(std::size_t bytes) {
  if (bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

// Whether the transfer got as far as a connection.
bool GotConnected(CURL* easy) {
  curl_off_t connectedAfter = 0;
  curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connectedAfter);
  return connectedAfter > 0;
}

std::string TrimLineEnd(std::string line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  return line;
}

}  // namespace

// What one request gathers while it runs.
struct CurlEasy::Transfer {
  std::string body;
  std::string statusLine;
  std::string location;  // of the last reply, when it redirects
  std::string url;       // as asked for, before any redirect
  std::string method;
  std::size_t maxBytes = 0;
  // Of the current reply alone, its status line included.
  std::size_t headerBytes = 0;
  // The callbacks set the two size marks and Expired the two time-out marks; Finish reads them,
  // since one libcurl code covers several causes.
  bool tooLarge = false;
  bool headersTooLarge = false;
  bool readTimedOut = false;
  bool requestTimedOut = false;
  Clock::time_point started;
  std::optional<Clock::time_point> lastHeard;  // set once the request is on its way
  // libcurl keeps only a pointer to this list, so it must live until the transfer is over.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers{nullptr, curl_slist_free_all};
};

// A static local is initialised once even when several threads arrive together, and its result is
// kept: after a failure each later call throws as well.
void InitCurlOnce() {
  // libcurl wants one global initialisation before any handle exists.
  static const bool initialised = [] {
    return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  }();
  if (!initialised) throw HttpError("The network library could not be initialised.");
}

CurlEasy::CurlEasy() : transfer_(std::make_unique<Transfer>()) {
  InitCurlOnce();
  easy_ = curl_easy_init();
  if (easy_ == nullptr) throw HttpError("The network library could not be initialised.");
  // The handle keeps this address, and `this` for the socket callbacks below, so the object must
  // stay where it is while the handle lives.
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorText_);
  // Keeps libcurl from using signals for its time-outs; they act on the whole process and would
  // disturb other threads.
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_, CURLOPT_COOKIEFILE, "");  // cookie engine on, in memory only
  curl_easy_setopt(easy_, CURLOPT_PROXY, "");       // the controller is reached directly
  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
  // A controller's pages are a few KiB: a small buffer keeps a thousand controllers small.
  curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, 4096L);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlEasy::OnBody);
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlEasy::OnHeader);
  curl_easy_setopt(easy_, CURLOPT_OPENSOCKETFUNCTION, &CurlEasy::OnOpenSocket);
  curl_easy_setopt(easy_, CURLOPT_OPENSOCKETDATA, this);
  curl_easy_setopt(easy_, CURLOPT_CLOSESOCKETFUNCTION, &CurlEasy::OnCloseSocket);
  curl_easy_setopt(easy_, CURLOPT_CLOSESOCKETDATA, this);
  char* defaultCaFile = nullptr;
  // Read before a request sets a file of its own, as ConfigureTls needs this path to go back to.
  // The string is libcurl's, so it is copied.
  if (curl_easy_getinfo(easy_, CURLINFO_CAINFO, &defaultCaFile) == CURLE_OK && defaultCaFile) {
    defaultCaFile_ = defaultCaFile;
  }
}

// Cleaning up may close a connection and so call OnCloseSocket on this object, whose members still
// exist at this point.
CurlEasy::~CurlEasy() { curl_easy_cleanup(easy_); }

void CurlEasy::Begin(const HttpClientSettings& s, const std::string& url,
                     const std::string* formBody) {
  // A copy, so later changes to the caller's settings do not reach the time limits and messages of
  // the request under way.
  settings_ = s;
  socketError_ = 0;
  // Only between requests: the handle of a running one points into the old Transfer, which is
  // destroyed here together with its header list.
  transfer_ = std::make_unique<Transfer>();
  Transfer& transfer = *transfer_;
  // Built only when none is held: a changed user name or password has no effect while the old
  // value is kept, and a held value is sent even if this setting is off by then.
  if (s.basicAuthWithoutChallenge && !authorization_) {
    authorization_ = BasicAuthorization(s.userName, s.password);
  }
  curl_slist* headers = curl_slist_append(nullptr, ("Accept: " + s.accept).c_str());
  if (authorization_) {
    headers = curl_slist_append(headers, ("Authorization: " + *authorization_).c_str());
  }
  for (const std::string& line : s.headers) headers = curl_slist_append(headers, line.c_str());
  transfer.headers.reset(headers);
  transfer.maxBytes = s.maxReplyBytes;
  transfer.url = url;
  transfer.method = formBody == nullptr ? "GET" : "POST";
  transfer.started = Clock::now();
  // Otherwise Detail could quote the failure of the previous request.
  errorText_[0] = '\0';

  ConfigureTls(url, s.tls);
  curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy_, CURLOPT_USERAGENT, s.userAgent.c_str());
  curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, s.followRedirects ? 1L : 0L);
  curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, static_cast<long>(s.maxRedirects));
  curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(s.connectTimeout.count()));
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, &transfer);
  if (formBody == nullptr) {
    // Also takes back the POST set-up an earlier request may have left on the reused handle.
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
  } else {
    // The size must come before the body: COPYPOSTFIELDS copies that many bytes at once, so
    // `formBody` need not outlive this call and a zero byte does not cut it short.
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE, static_cast<long>(formBody->size()));
    curl_easy_setopt(easy_, CURLOPT_COPYPOSTFIELDS, formBody->c_str());
  }
}

// Starts the clock of the read time-out. OnHeader and OnBody move it on from there, so once set it
// is left alone here.
void CurlEasy::Progress() {
  if (transfer_->lastHeard) return;
  // The silence starts when the request went out, not when someone happens to look.
  curl_off_t sentAfter = 0;
  // Stays 0 until the request is about to go out. At 40000 microseconds, with a read time-out of 5
  // s and nothing arriving, the silence ends 5.04 s after the start, however late this is called.
  curl_easy_getinfo(easy_, CURLINFO_PRETRANSFER_TIME_T, &sentAfter);
  if (sentAfter > 0)
    transfer_->lastHeard = transfer_->started + std::chrono::microseconds(sentAfter);
}

// Does not call Progress itself: until `lastHeard` is set, only the whole request's limit counts.
// With 60 s for the request, 10 s for reading and the last bytes at 55 s, the result is 60 s, not
// 65.
CurlEasy::Clock::time_point CurlEasy::Deadline() const {
  const Transfer& transfer = *transfer_;
  // A reply that trickles in never meets the read time-out, and a connection attempt may have no
  // limit of its own: the whole request's limit ends them all the same.
  Clock::time_point deadline = transfer.started + RequestTimeLimit(settings_);
  if (transfer.lastHeard && settings_.readTimeout.count() > 0) {
    deadline = std::min(deadline, *transfer.lastHeard + settings_.readTimeout);
  }
  return deadline;
}

bool CurlEasy::Expired(Clock::time_point now) {
  Transfer& transfer = *transfer_;
  Progress();
  // A read time-out of zero means none. Both comparisons are strict, so at exactly Deadline() the
  // request has not expired yet.
  if (transfer.lastHeard && settings_.readTimeout.count() > 0 &&
      now - *transfer.lastHeard > settings_.readTimeout) {
    transfer.readTimedOut = true;
    return true;
  }
  if (now - transfer.started > RequestTimeLimit(settings_)) {
    // Stays false when the request never went out: Finish then reports a connection attempt that
    // timed out, not an unfinished reply.
    transfer.requestTimedOut = transfer.lastHeard.has_value();
    return true;
  }
  return false;
}

// Measures the bytes and the time up to this call, so it belongs right after the transfer and
// before Finish may move the body away.
RequestRecord CurlEasy::Record() const {
  RequestRecord record;
  record.method = transfer_->method;
  record.url = transfer_->url;
  record.status = ResponseCode();
  record.bytes = transfer_->body.size();
  record.elapsed = Since(transfer_->started);
  return record;
}

long CurlEasy::ResponseCode() const {
  long status = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

void CurlEasy::ConfigureTls(const std::string& url, const TlsSettings& tls) {
  const bool secure = Lower(url.substr(0, 8)) == "https://";
  // A secure controller is never followed to a plain address.
  curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  // A pinned key proves the controller by itself, as a host key does for ssh; with a CA file
  // as well, both must hold.
  const bool checkChain = !tls.insecure && (tls.pinnedPublicKey.empty() || !tls.caFile.empty());
  // With nothing set both checks are on; a pin alone turns them off, a pin with a CA file keeps
  // them. `insecure` turns them off in each case, yet a pin is still handed over below. The value
  // 2 has the certificate's name matched against the host.
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, checkChain ? 1L : 0L);
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, checkChain ? 2L : 0L);
  // `caFile_` is the setting last applied, so the option is touched only when the setting changes.
  if (tls.caFile != caFile_) {
    // No file means the library's own authorities again, not none.
    const std::string& file = tls.caFile.empty() ? defaultCaFile_ : tls.caFile;
    curl_easy_setopt(easy_, CURLOPT_CAINFO, file.empty() ? nullptr : file.c_str());
    caFile_ = tls.caFile;
  }
  // Null also removes a pin left by an earlier request.
  curl_easy_setopt(easy_, CURLOPT_PINNEDPUBLICKEY,
                   tls.pinnedPublicKey.empty() ? nullptr : tls.pinnedPublicKey.c_str());
}

// In the switch each code but CURLE_OK throws; then the status must be 2xx, and only then is the
// body given. Call it once per request, since the body may be moved out.
std::string CurlEasy::Finish(CURLcode code) {
  Transfer& transfer = *transfer_;
  char* effectiveUrl = nullptr;
  // After redirects this is the last address tried, so messages name the host that failed. The
  // text belongs to the handle and is not freed here.
  curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &effectiveUrl);
  const std::string where = Where(effectiveUrl);
  // A redirect that is not followed fails for the address it names, not for the request's.
  if ((code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_URL_MALFORMAT) &&
      !transfer.location.empty() && ResponseCode() / 100 == 3) {
    // The header's text comes from the other side, so its control characters are escaped before it
    // enters a message.
    const std::string to = EscapeControls(transfer.location);
    const std::string from = Where(transfer.url.c_str());
    if (Lower(transfer.url).starts_with("https://") &&
        Lower(transfer.location.substr(0, 7)) == "http://") {
      throw HttpError("The controller at " + from + " redirected to the plain address " + to +
                          ": a secure controller is never followed to an unsecured one.",
                      HttpFailure::Reply);
    }
    throw HttpError("The controller at " + from + " redirected to \"" + to +
                        "\", which is not a usable address.",
                    HttpFailure::Reply);
  }
  switch (code) {
    case CURLE_OK:
      break;
    case CURLE_COULDNT_RESOLVE_HOST: {
      char* host = nullptr;
      std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
      curl_url_set(parsed.get(), CURLUPART_URL, effectiveUrl, 0);
      curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0);
      const std::string name = host != nullptr ? host : "";
      curl_free(host);
      throw HttpError("Cannot find the controller: the host name \"" + name +
                      "\" could not be resolved.");
    }
    case CURLE_COULDNT_CONNECT: {
      // No socket at all is this program's trouble, not the controller's: said as what it is
      // ("too many open files"), never as a refusal.
      if (socketError_ != 0) {
        throw HttpError("Cannot connect to the controller at " + where +
                        ": no socket could be made for it: " + SystemErrorText(socketError_) + ".");
      }
      long osError = 0;
      curl_easy_getinfo(easy_, CURLINFO_OS_ERRNO, &osError);
      // 0 means libcurl has no system error to give; the message then falls back to a refusal.
      const std::string reason = IsConnectionRefused(osError) || osError == 0
                                     ? "the connection was refused"
                                     : SystemErrorText(osError);
      throw HttpError("Cannot connect to the controller at " + where + ": " + reason + ".");
    }
    case CURLE_OPERATION_TIMEDOUT:
      // One code stands for three endings, told apart by the marks Expired left: silence after the
      // request went out, a reply not finished in time and, with neither mark, a connection
      // attempt that took too long.
      if (transfer.readTimedOut) {
        throw HttpError("The controller at " + where + " did not answer within " +
                        Duration(settings_.readTimeout) + ".");
      }
      if (transfer.requestTimedOut) {
        throw HttpError("The controller at " + where + " did not finish its reply within " +
                            Duration(RequestTimeLimit(settings_)) + ".",
                        HttpFailure::Reply);
      }
      throw HttpError("No answer from the controller at " + where +
                      ": the connection attempt timed out.");
    case CURLE_GOT_NOTHING:
      // What a controller that speaks https does with a plain request.
      throw HttpError("The controller at " + where + " closed the connection without answering" +
                      (IsHttps(effectiveUrl) ? "."
                                             : "; if it speaks https, give its address as " +
                                                   WithScheme(effectiveUrl, "https") + "."));
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
      throw HttpError("The connection to the controller at " + where +
                      " was dropped before the reply was complete.");
    case CURLE_WRITE_ERROR:
      // A callback that returned 0 leads here, and its mark tells which limit was passed.
      if (transfer.headersTooLarge) {
        throw HttpError("The controller's reply headers are longer than " + Size(kMaxHeaderBytes) +
                            " and were not read.",
                        HttpFailure::Reply);
      }
      if (transfer.tooLarge) {
        throw HttpError("The controller's reply is larger than " + Size(transfer.maxBytes) +
                            " and was not read.",
                        HttpFailure::Reply);
      }
      throw HttpError("The controller's reply could not be stored.", HttpFailure::Reply);
    case CURLE_TOO_MANY_REDIRECTS:
      throw HttpError("The controller redirected the request more than " +
                          std::to_string(settings_.maxRedirects) + " times.",
                      HttpFailure::Reply);
    case CURLE_PEER_FAILED_VERIFICATION:
      throw HttpError("The controller at " + where +
                      " failed the certificate check: " + Detail(code) + ".");
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      throw HttpError("The controller at " + where +
                      " does not have the pinned public key; it may not be the controller you "
                      "meant.");
    case CURLE_SSL_CACERT_BADFILE:
      throw HttpError("The certificate authority file \"" + settings_.tls.caFile +
                      "\" cannot be used: " + Detail(code) + ".");
    case CURLE_SSL_CONNECT_ERROR: {
      // A plain server's answer to a handshake reads as a "wrong version number".
      const std::string detail = Detail(code);
      const bool plain = detail.find("wrong version number") != std::string::npos;
      throw HttpError("The secure connection to the controller at " + where +
                      " could not be set up: " + detail +
                      (plain ? "; if it speaks plain http, give its address as " +
                                   WithScheme(effectiveUrl, "http") + "."
                             : "."));
    }
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
      // Once connected the address was fine: it is the reply that is not HTTP (garbage, a TLS
      // server, an HTTP/0.9 page).
      if (GotConnected(easy_)) {
        throw HttpError("The controller at " + where +
                        " answered with something that is not HTTP.");
      }
      // Without a connection the address itself is taken as the cause.
      [[fallthrough]];
    case CURLE_URL_MALFORMAT:
      throw HttpError("\"" + std::string(effectiveUrl != nullptr ? effectiveUrl : "") +
                      "\" is not a usable controller address.");
    default:
      throw HttpError("The request to the controller failed: " + Detail(code) + ".");
  }

  const long status = ResponseCode();
  // A redirect lands here too when following is switched off: a 302 is then a failure, its status
  // carried in the exception.
  if (status < 200 || status > 299) {
    throw HttpError(
        transfer.statusLine.empty() ? "HTTP " + std::to_string(status) : transfer.statusLine,
        HttpFailure::Status, status);
  }
  char* contentType = nullptr;
  curl_easy_getinfo(easy_, CURLINFO_CONTENT_TYPE, &contentType);
  // The caller gets a body declared as UTF-8 in Windows-1252 and any other byte for byte.
  return DeclaresUtf8(contentType) ? Utf8ToCp1252(transfer.body) : std::move(transfer.body);
}

// libcurl's own words for the failure.
std::string CurlEasy::Detail(CURLcode code) const {
  // The buffer holds words for this very failure if libcurl wrote any; curl_easy_strerror knows
  // only the general text for the code.
  return errorText_[0] != '\0' ? errorText_ : curl_easy_strerror(code);
}

std::size_t CurlEasy::OnBody(char* data, std::size_t size, std::size_t count, void* t) {
  auto& transfer = *static_cast<Transfer*>(t);
  const std::size_t bytes = size * count;
  transfer.lastHeard = Clock::now();
  // Checked before the bytes are added, so the body never exceeds the limit: with 8 of 10 bytes
  // held, 2 more fit and 3 stop the transfer.
  if (transfer.body.size() + bytes > transfer.maxBytes) {
    transfer.tooLarge = true;
    return 0;  // makes libcurl stop with CURLE_WRITE_ERROR
  }
  transfer.body.append(data, bytes);
  return bytes;
}

std::size_t CurlEasy::OnHeader(char* data, std::size_t size, std::size_t count, void* t) {
  auto& transfer = *static_cast<Transfer*>(t);
  const std::size_t bytes = size * count;
  transfer.lastHeard = Clock::now();
  // libcurl hands over one whole header line per call, without a zero byte at its end, so the
  // length must go along.
  const std::string_view line(data, bytes);
  // Every reply of a redirect chain starts with its own status line; the last one counts.
  if (line.starts_with("HTTP/")) {
    transfer.statusLine = TrimLineEnd(std::string(line));
    transfer.body.clear();
    transfer.location.clear();
    transfer.headerBytes = 0;
  }
  transfer.headerBytes += bytes;
  if (transfer.headerBytes > kMaxHeaderBytes) {
    transfer.headersTooLarge = true;
    return 0;  // makes libcurl stop with CURLE_WRITE_ERROR
  }
  if (Lower(std::string(line.substr(0, 9))) == "location:") {
    std::string value = TrimLineEnd(std::string(line.substr(9)));
    // "Location: /login" leaves "/login". For a value of blanks only, the search finds nothing and
    // erase empties the string. The value is kept as sent, so it may be relative.
    value.erase(0, value.find_first_not_of(" \t"));
    transfer.location = value;
  }
  return bytes;
}

curl_socket_t CurlEasy::OnOpenSocket(void* self, curlsocktype, curl_sockaddr* address) {
  auto& easy = *static_cast<CurlEasy*>(self);
  const curl_socket_t fd = socket(address->family, address->socktype, address->protocol);
  if (fd != CURL_SOCKET_BAD) {
    ++easy.openSockets_;
    // A host can have several addresses, tried in turn: a socket made for a later one clears the
    // earlier error, so Finish does not blame a lack of sockets.
    easy.socketError_ = 0;
  } else {
    easy.socketError_ = LastSocketError();  // libcurl keeps no reason for it
  }
  return fd;
}

int CurlEasy::OnCloseSocket(void* self, curl_socket_t fd) {
  // Balances the count from OnOpenSocket. A kept connection may close long after its request, so
  // this object must outlive a cache that holds its connections.
  --static_cast<CurlEasy*>(self)->openSockets_;
  return CloseSocket(static_cast<NativeSocket>(fd));
}

}  // namespace zvk
