#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "http/HttpServer.h"

namespace zvk::http {

/// The user and password of an Authorization header of the Basic scheme (the scheme's name in
/// any case); nullopt for any other header, for Base64 that does not decode, for no colon, and
/// for a NUL anywhere (a password is compared whole, never up to a NUL).
struct BasicCredentials {
  std::string user;
  std::string password;
};
std::optional<BasicCredentials> ParseBasicAuthorization(std::string_view header);

/// What guards a server with Basic authentication may spend, and on whom.
struct BasicAuthLimits {
  /// Password checks (bcrypt: a quarter of a second each) made at once, and waiting; a request
  /// past the queue is answered 503 at once.
  std::size_t checkers = 2;
  std::size_t queued = 64;
  /// Failed attempts a client (an address, or an IPv6 /64) may make within `window`; past it,
  /// it is answered 429 without a check until the window has passed.
  std::size_t failures = 10;
  std::chrono::seconds window{60};
  /// How long credentials once verified pass without a check again.
  std::chrono::seconds remembered{300};
};

/// Basic authentication in front of a server's responder, built for being guessed at: an unknown
/// user costs the same check as a known one (so timing tells no user names), failures are
/// limited per client with one log line per client blocked, credentials verified are remembered
/// a few minutes under a keyed hash (a scraper pays one check, not one per scrape), and checks
/// run on threads of their own, so that guessers wait for each other and never for the
/// requests that are let in.
class BasicAuth {
 public:
  /// Whether `password` matches the stored hash (crypt(3) by default).
  using Verify = std::function<bool(const std::string& password, const std::string& hash)>;

  /// `users`: user -> hash; empty lets every request in. `say` gets one line per client blocked.
  BasicAuth(std::map<std::string, std::string> users, std::function<void(const std::string&)> say,
            BasicAuthLimits limits = {}, Verify verify = nullptr);
  /// Waits for the checks under way; those queued are answered 503.
  ~BasicAuth();
  /// As the destructor, earlier: once it returns, the guarded responder is called no more (a
  /// request that arrives later is answered 503).
  void Stop();
  BasicAuth(const BasicAuth&) = delete;
  BasicAuth& operator=(const BasicAuth&) = delete;

  /// `inner` behind the check: called for requests that pass, on the server's worker or on a
  /// checker thread.
  HttpServer::Responder Guard(HttpServer::Responder inner);

  /// How its refusals (401, 429, 503) look: plain text and the challenge by default; a login
  /// form answers them with itself. Before Guard.
  void SetRefusal(std::function<Reply(Reply)> shape) { refusal_ = std::move(shape); }

  /// The realm's challenge, for a 401 answered elsewhere.
  static Reply Challenge();

 private:
  struct Job {
    Request request;
    std::shared_ptr<PendingReply> reply;
    BasicCredentials credentials;
  };
  using Key = std::array<unsigned char, 32>;

  Reply Refused(Reply reply) const;
  void Admit(const Request& request, const std::shared_ptr<PendingReply>& reply);
  void Check();
  bool Verified(const BasicCredentials& credentials);
  Key KeyOf(const BasicCredentials& credentials) const;
  bool Blocked(const std::string& client);
  void Failed(const std::string& client);

  std::map<std::string, std::string> users_;
  std::string dummyHash_;  // an unknown user's password is checked against this, in vain
  std::function<void(const std::string&)> say_;
  BasicAuthLimits limits_;
  Verify verify_;
  HttpServer::Responder inner_;
  std::function<Reply(Reply)> refusal_;
  std::array<unsigned char, 32> secret_{};  // keys the hashes of remembered credentials

  std::mutex mutex_;
  std::condition_variable work_;
  std::deque<Job> queue_;
  bool stopping_ = false;
  std::vector<std::thread> checkers_;
  std::map<Key, std::chrono::steady_clock::time_point> remembered_;  // -> until when
  struct Strikes {
    std::deque<std::chrono::steady_clock::time_point> failures;
    std::chrono::steady_clock::time_point blockedUntil{};
  };
  std::map<std::string, Strikes> strikes_;
};

}  // namespace zvk::http
