/*
 * Holds the sessions of signed-in users in a map by id, guarded by one mutex. Open makes the id
 * and the token from random bytes, Find takes the id out of a request's Cookie header, and Close
 * forgets it. A session's end is fixed when it opens; Find does not move it.
 */
#include "serve/web/Sessions.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>

namespace zvk::serve::web {
namespace {

// 32 bytes give 64 digits, high half first: 0xa7 becomes "a7".
std::string RandomHex() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    throw std::runtime_error("No random numbers could be had for a session.");
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char b : bytes) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

}  // namespace

Session Sessions::Open(const std::string& user, bool viewer) {
  Session session{RandomHex(), user, viewer, RandomHex(),
                  std::chrono::steady_clock::now() + lifetime_};
  std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  // Expired sessions go first, so a live one gives way only when kMost are still live.
  std::erase_if(sessions_, [now](const auto& s) { return s.second.expires <= now; });
  if (sessions_.size() >= kMost) {
    sessions_.erase(std::min_element(
        sessions_.begin(), sessions_.end(),
        [](const auto& a, const auto& b) { return a.second.expires < b.second.expires; }));
  }
  sessions_[session.id] = session;
  return session;
}

std::optional<Session> Sessions::Find(std::string_view cookieHeader) {
  const std::string id = CookieValue(cookieHeader, kCookie);
  // Ids have 64 digits; an absent cookie, read as "", ends here.
  if (id.size() != 64) return std::nullopt;
  std::lock_guard lock(mutex_);
  const auto found = sessions_.find(id);
  if (found == sessions_.end()) return std::nullopt;
  if (found->second.expires <= std::chrono::steady_clock::now()) {
    sessions_.erase(found);
    return std::nullopt;
  }
  return found->second;
}

void Sessions::Close(const std::string& id) {
  std::lock_guard lock(mutex_);
  sessions_.erase(id);
}

std::string CookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const std::size_t end = std::min(header.find(';'), header.size());
    std::string_view pair = header.substr(0, end);
    // The last pair has no semicolon, so end + 1 would pass the header's end.
    header.remove_prefix(std::min(end + 1, header.size()));
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    const std::size_t equals = pair.find('=');
    if (equals != std::string_view::npos && pair.substr(0, equals) == name) {
      return std::string(pair.substr(equals + 1));
    }
  }
  return "";
}

// The time taken does not tell where the texts differ. Lengths are compared first because
// CRYPTO_memcmp reads a.size() bytes of both.
bool SameSecret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace zvk::serve::web
