#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zvk::serve::web {

/// One person signed in on the fleet page.
struct Session {
  std::string id;    ///< the cookie's value: 256 random bits
  std::string user;  ///< of serve.basic_auth
  bool viewer = false;
  std::string token;  ///< what every state-changing request must carry back: 256 random bits
  std::chrono::steady_clock::time_point expires;
};

/// The page's sign-ins, held in memory only: a restart signs everyone out. Any thread.
class Sessions {
 public:
  explicit Sessions(std::chrono::milliseconds lifetime) : lifetime_(lifetime) {}

  /// A new session for `user`; the oldest goes where too many are open.
  Session Open(const std::string& user, bool viewer);
  /// The session a request's Cookie header names, while it lasts.
  std::optional<Session> Find(std::string_view cookieHeader);
  /// Ends the session of that id, if there is one.
  void Close(const std::string& id);

  std::chrono::milliseconds Lifetime() const { return lifetime_; }

  /// The cookie's name.
  static constexpr const char* kCookie = "zvk_session";
  /// Sessions held at most.
  static constexpr std::size_t kMost = 4096;

 private:
  std::chrono::milliseconds lifetime_;
  std::mutex mutex_;
  std::map<std::string, Session> sessions_;
};

/// The value of cookie `name` in a Cookie header; empty where it is not there.
std::string CookieValue(std::string_view header, std::string_view name);

/// Whether two secrets are equal, in a time that does not tell where they differ.
bool SameSecret(std::string_view a, std::string_view b);

}  // namespace zvk::serve::web
