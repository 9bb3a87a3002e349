/*
 * Puts HTTP Basic logins in front of another responder. Admit settles on the calling thread what
 * is cheap to decide: no usable credentials, a blocked client, a login remembered from before.
 * Other requests are queued, and checker threads run the slow password hash, then call the inner
 * responder or refuse. The queue, the remembered logins, the strikes and the stopping flag share
 * mutex_, which is let go while a password is hashed and while the inner responder runs. Guard has
 * to be called before requests come in.
 */
#include "http/BasicAuth.h"

#include <crypt.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstring>
#include <stdexcept>

#include "link/Base64.h"

namespace zvk::http {
namespace {

using Clock = std::chrono::steady_clock;

bool StartsWithNoCase(std::string_view text, std::string_view start) {
  if (text.size() < start.size()) return false;
  for (std::size_t i = 0; i < start.size(); ++i) {
    const auto a = static_cast<unsigned char>(text[i]);
    const auto b = static_cast<unsigned char>(start[i]);
    if (std::tolower(a) != std::tolower(b)) return false;
  }
  return true;
}

Reply Text(int status, const std::string& text) {
  return {status, "text/plain; charset=utf-8", {}, text + "\n"};
}

// Compares the whole of both, in a time that does not tell where they differ.
bool SameText(const char* a, const std::string& b) {
  if (std::strlen(a) != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < b.size(); ++i) {
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

// The stored hash doubles as the setting: crypt_r reads the method and salt from its start and
// repeats them in its result, so equal strings mean the right password. A crypt_data of its own
// lets each checker hash at the same time.
bool CryptMatches(const std::string& password, const std::string& hash) {
  crypt_data data{};
  const char* hashed = crypt_r(password.c_str(), hash.c_str(), &data);
  // crypt_r answers "*0"-like failure tokens for a hash it cannot read; they never match.
  return hashed != nullptr && hashed[0] != '*' && SameText(hashed, hash);
}

}  // namespace

std::optional<BasicCredentials> ParseBasicAuthorization(std::string_view header) {
  if (!StartsWithNoCase(header, "basic ")) return std::nullopt;
  std::string_view encoded = header.substr(6);
  while (!encoded.empty() && encoded.front() == ' ') encoded.remove_prefix(1);
  while (!encoded.empty() && encoded.back() == ' ') encoded.remove_suffix(1);
  const std::optional<std::string> decoded = Base64Decode(std::string(encoded));
  // crypt_r takes a C string: with a NUL in the password, only the part before it would count.
  if (!decoded || decoded->find('\0') != std::string::npos) return std::nullopt;
  const std::size_t colon = decoded->find(':');
  if (colon == std::string::npos) return std::nullopt;
  // The first colon splits, so a password may hold colons and a user name may not: "YTpiOmM="
  // decodes to "a:b:c", which is user "a" with password "b:c".
  return BasicCredentials{decoded->substr(0, colon), decoded->substr(colon + 1)};
}

BasicAuth::BasicAuth(std::map<std::string, std::string> users,
                     std::function<void(const std::string&)> say, BasicAuthLimits limits,
                     Verify verify)
    : users_(std::move(users)),
      say_(std::move(say)),
      limits_(limits),
      verify_(verify ? std::move(verify) : Verify(CryptMatches)) {
  // An unknown user's password is checked against a known user's hash: the same method and
  // cost, so that the answer comes as late as for a known user.
  if (!users_.empty()) dummyHash_ = users_.begin()->second;
  // Comes before the checkers start: they need the secret, and a throw with threads already
  // running would end the program, since a joinable std::thread must not be destroyed.
  if (RAND_bytes(secret_.data(), static_cast<int>(secret_.size())) != 1) {
    throw std::runtime_error("The system gave no random bytes for the password checks.");
  }
  for (std::size_t i = 0; i < std::max<std::size_t>(limits_.checkers, 1); ++i) {
    checkers_.emplace_back([this] { Check(); });
  }
}

BasicAuth::~BasicAuth() { Stop(); }

void BasicAuth::Stop() {
  std::deque<Job> unanswered;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // With the queue emptied and stopping_ set under one lock, Admit adds nothing more. A password
    // already being checked is still answered by its checker before the join returns.
    unanswered.swap(queue_);
  }
  work_.notify_all();
  for (std::thread& checker : checkers_) {
    if (checker.joinable()) checker.join();
  }
  for (Job& job : unanswered) job.reply->Send(Text(503, "The server is stopping."));
}

Reply BasicAuth::Challenge() {
  Reply reply = Text(401, "Give the user and password of serve.basic_auth.");
  reply.headers.emplace_back("WWW-Authenticate", "Basic realm=\"zvkd\", charset=\"UTF-8\"");
  return reply;
}

Reply BasicAuth::Refused(Reply reply) const {
  return refusal_ ? refusal_(std::move(reply)) : reply;
}

HttpServer::Responder BasicAuth::Guard(HttpServer::Responder inner) {
  inner_ = std::move(inner);
  return [this](const Request& request, const std::shared_ptr<PendingReply>& reply) {
    Admit(request, reply);
  };
}

void BasicAuth::Admit(const Request& request, const std::shared_ptr<PendingReply>& reply) {
  if (users_.empty()) return inner_(request, reply);
  const std::optional<BasicCredentials> credentials =
      ParseBasicAuthorization(request.Header("Authorization"));
  if (!credentials) return reply->Send(Refused(Challenge()));
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return reply->Send(Text(503, "The server is stopping."));
    if (Blocked(request.client)) {
      // Rounded up: 1.2 s left is told as 2, so a client that waits as told does not come back too
      // early.
      const auto left = std::chrono::ceil<std::chrono::seconds>(
          strikes_[request.client].blockedUntil - Clock::now());
      Reply refusal = Text(429, "Too many failed logins from " + request.peer + "; try again in " +
                                    std::to_string(left.count()) + " s.");
      refusal.headers.emplace_back("Retry-After", std::to_string(left.count()));
      return reply->Send(Refused(std::move(refusal)));
    }
    if (!Verified(*credentials)) {
      if (queue_.size() >= limits_.queued) {
        return reply->Send(
            Refused(Text(503, "Too many logins wait to be checked; try again shortly.")));
      }
      queue_.push_back({request, reply, *credentials});
      work_.notify_one();
      return;
    }
  }
  // This runs on the caller's thread, but after a password check on a checker's, so the inner
  // responder must bear calls from several threads at once.
  inner_(request, reply);
}

// A checker: one password at a time, a queued request of a client blocked meanwhile refused
// without one.
void BasicAuth::Check() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    Job job = std::move(queue_.front());
    queue_.pop_front();
    // The block can begin while a request waits: with one checker, a limit of 3 and five wrong
    // logins queued by one client, three are hashed and the last two get 429 at once.
    if (Blocked(job.request.client)) {
      lock.unlock();
      job.reply->Send(Refused(Text(429, "Too many failed logins from " + job.request.peer + ".")));
      lock.lock();
      continue;
    }
    lock.unlock();
    const auto user = users_.find(job.credentials.user);
    const bool known = user != users_.end();
    // An unknown user may happen to give the password behind dummyHash_, so a match alone is not
    // enough: known is tested as well.
    const bool matches = verify_(job.credentials.password, known ? user->second : dummyHash_);
    lock.lock();
    if (known && matches) {
      if (remembered_.size() >= 1024)
        std::erase_if(remembered_, [now = Clock::now()](const auto& r) { return r.second <= now; });
      // Still full of unexpired logins, so all are forgotten; that costs their users another
      // password check, not a refusal.
      if (remembered_.size() >= 1024) remembered_.clear();
      remembered_[KeyOf(job.credentials)] = Clock::now() + limits_.remembered;
      lock.unlock();
      inner_(job.request, job.reply);
    } else {
      Failed(job.request.client);
      lock.unlock();
      job.reply->Send(Refused(Challenge()));
    }
    lock.lock();
  }
}

// Under the lock.
bool BasicAuth::Verified(const BasicCredentials& credentials) {
  const auto found = remembered_.find(KeyOf(credentials));
  if (found == remembered_.end()) return false;
  if (found->second > Clock::now()) return true;
  remembered_.erase(found);
  return false;
}

// The credentials as a keyed hash: what is remembered cannot be turned back into a password,
// and a hash taken elsewhere says nothing here.
BasicAuth::Key BasicAuth::KeyOf(const BasicCredentials& credentials) const {
  const std::string text = credentials.user + ":" + credentials.password;
  Key key{};
  unsigned int length = 0;
  HMAC(EVP_sha256(), secret_.data(), static_cast<int>(secret_.size()),
       reinterpret_cast<const unsigned char*>(text.data()), text.size(), key.data(), &length);
  return key;
}

// Under the lock.
bool BasicAuth::Blocked(const std::string& client) {
  const auto found = strikes_.find(client);
  return found != strikes_.end() && found->second.blockedUntil > Clock::now();
}

// Under the lock. A client past its failures is blocked for the window, and said once.
void BasicAuth::Failed(const std::string& client) {
  const auto now = Clock::now();
  // Drops clients that are neither blocked nor have a failure inside the window; a fresh entry
  // would treat them just the same.
  if (strikes_.size() >= 4096) {
    std::erase_if(strikes_, [&](const auto& s) {
      return s.second.blockedUntil <= now &&
             (s.second.failures.empty() || s.second.failures.back() + limits_.window <= now);
    });
  }
  Strikes& strikes = strikes_[client];
  // Only failures inside the window count. With a window of 60 s and a limit of 3, failures at 0,
  // 10 and 65 s leave two, as the first has aged out; another at 68 s makes three and blocks the
  // client until 128 s.
  while (!strikes.failures.empty() && strikes.failures.front() + limits_.window <= now) {
    strikes.failures.pop_front();
  }
  strikes.failures.push_back(now);
  if (strikes.failures.size() < limits_.failures) return;
  strikes.failures.clear();
  strikes.blockedUntil = now + limits_.window;
  if (say_) {
    say_("refusing logins from " + client + " for " + std::to_string(limits_.window.count()) +
         " s after " + std::to_string(limits_.failures) + " failed ones");
  }
}

}  // namespace zvk::http
