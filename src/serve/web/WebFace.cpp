/*
 * Answers the fleet page's HTTP requests: the two assets and the sign-in go to anyone, the rest
 * needs a user named by a session cookie or by checked Basic credentials, unless no users are
 * configured. Take and Update bring controller data in under mutex_; Take raises version_ each
 * time, Update only when something shown has changed, and both then answer the held requests.
 * State parks a request that already knows the current version, until a change, the expirer thread
 * or the client's leaving takes it off the list. Switch splits an order into targets, hands each
 * to carry_ and replies when the last result is in.
 */
#include "serve/web/WebFace.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "cli/Render.h"
#include "fleet/Targets.h"
#include "link/Base64.h"
#include "link/CodePage.h"
#include "link/FormEncoding.h"
#include "serve/web/Assets.h"
#include "serve/web/Requests.h"

namespace zvk::serve::web {
namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// A wait for the next change is answered after this long even when nothing changed, so that
// the times on the page move and a connection that died unnoticed ends.
constexpr std::chrono::seconds kLongestWait{10};
// Pages that may wait at once; more are answered at once and come back.
constexpr std::size_t kMostWaiters = 1024;

// Only the page's own origin: no inline script or style, no frames, nothing fetched elsewhere.
constexpr const char* kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
    "img-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'";

// Html, JsonReply, SeeOther and the asset reply pass through here, so a new kind of reply should
// too. X-Frame-Options says the same as the policy's frame-ancestors for browsers that know only
// the older header; no-store matters because the page carries the session's token.
http::Reply Guarded(http::Reply reply) {
  reply.headers.emplace_back("Content-Security-Policy", kPolicy);
  reply.headers.emplace_back("X-Content-Type-Options", "nosniff");
  reply.headers.emplace_back("Referrer-Policy", "no-referrer");
  reply.headers.emplace_back("X-Frame-Options", "DENY");
  reply.headers.emplace_back("Cache-Control", "no-store");
  return reply;
}

http::Reply Html(int status, std::string html) {
  return Guarded({status, "text/html; charset=utf-8", {}, std::move(html)});
}

http::Reply JsonReply(int status, const std::string& text) {
  return Guarded({status, "application/json", {}, text});
}

// JsonError(404, "usage", "x") gives {"error":{"kind":"usage","message":"x"}} and a newline; the
// ordered JSON type keeps kind before message.
http::Reply JsonError(int status, const std::string& kind, const std::string& message) {
  return JsonReply(status, Json{{"error", {{"kind", kind}, {"message", message}}}}.dump() + "\n");
}

// With 303 the browser follows with a GET even after a POST, so reloading the next page does not
// send the form again.
http::Reply SeeOther(const std::string& location) {
  http::Reply reply = Guarded({303, "text/plain; charset=utf-8", {}, "See " + location + "\n"});
  reply.headers.emplace_back("Location", location);
  return reply;
}

// What the page shows of a controller, the time of its read aside: a new read that changes
// none of it is no news.
std::string Shown(const ControllerReading& r) {
  std::string shown = std::to_string(r.read) + std::to_string(r.up) + r.failure + '\n' +
                      std::to_string(r.type) + '\n' + r.controllerName;
  // An outlet "lamp" that is on and not locked adds "lamp10". A field of the page that is left out
  // here can change without waking any waiting page.
  for (const OutletStatus& o : r.outlets) {
    shown += '\n' + o.name + (o.on ? "1" : "0") + (o.locked ? "1" : "0");
  }
  return shown;
}

}  // namespace

WebFace::WebFace(const ServeSettings& serve, bool secure, Carry carry,
                 std::function<void(const std::string&)> say)
    : serve_(serve),
      secure_(secure),
      carry_(std::move(carry)),
      sessions_(serve.sessionLifetime),
      logins_(serve.basicAuth, std::move(say),
              http::BasicAuthLimits{.failures = 5, .remembered = std::chrono::seconds(0)}) {
  // A refused sign-in is shown as the login page instead of the checker's own reply. Only
  // Retry-After is carried over; a WWW-Authenticate header, if passed on, would make the browser
  // open its own password box over the form.
  logins_.SetRefusal([](http::Reply refusal) {
    const std::string why = refusal.status == 401 ? "The user or the password is wrong."
                                                  : refusal.body.substr(0, refusal.body.find('\n'));
    http::Reply page = Html(refusal.status, LoginPage(why));
    for (const auto& header : refusal.headers) {
      if (header.first == "Retry-After") page.headers.push_back(header);
    }
    return page;
  });
  checkLogin_ = logins_.Guard(
      [this](const http::Request& request, const std::shared_ptr<http::PendingReply>& reply) {
        SignedIn(request, reply);
      });
  // Started last, because the thread uses the mutex, the waiters and the cached state at once.
  expirer_ = std::thread([this] { Expire(); });
}

// The flag is set under the mutex, so the expirer cannot check it, miss the notification and then
// sleep. The join must come before the members go, since the thread works on them.
WebFace::~WebFace() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  expirer_.join();
}

// The two prefixes take in more than Respond knows. An unknown path below them gets 401 while
// nobody is identified and 404 only after that.
bool WebFace::Serves(const std::string& path) {
  return path == "/" || path == "/login" || path == "/logout" || path.starts_with("/static/") ||
         path.starts_with("/api/v1/");
}

// A controller still in the file keeps its last reading, one that is gone is dropped, and a new
// one starts with nothing but its name. The version rises without a comparison, because groups may
// have changed too. AnswerWaiters must stay the last step, as it may let the lock go.
void WebFace::Take(const ControllersFile& file) {
  std::unique_lock lock(mutex_);
  file_ = file;
  std::map<std::string, ControllerReading> kept;
  for (const NamedController& c : file.controllers) {
    const auto found = readings_.find(c.name);
    if (found != readings_.end()) {
      kept.insert(*found);
    } else {
      kept[c.name].name = c.name;
    }
  }
  readings_ = std::move(kept);
  ++version_;
  AnswerWaiters(lock);
}

void WebFace::Update(const ControllerReading& reading) {
  std::unique_lock lock(mutex_);
  const auto found = readings_.find(reading.name);
  // A read that finishes after Take removed its controller is dropped here, so it cannot bring the
  // controller back.
  if (found == readings_.end()) return;
  found->second = reading;
  std::string shown = Shown(reading);
  // The first reading of a controller finds an empty string here. Shown's text has at least its
  // line breaks, so that reading always counts as a change.
  std::string& before = shown_[reading.name];
  if (shown == before) return;
  before = std::move(shown);
  ++version_;
  AnswerWaiters(lock);
}

FleetView WebFace::View() const {
  FleetView view;
  for (const auto& [name, reading] : readings_) view.controllers.push_back(reading);
  view.groups = file_.groups;
  view.version = version_;
  return view;
}

// stateVersion_ starts at 0 and version_ at 1, so the first call builds the text. After that it is
// built again only once version_ has moved, however many requests ask.
std::string WebFace::StateText() {
  if (stateVersion_ != version_) {
    stateText_ = StateJson(View());
    stateVersion_ = version_;
  }
  return stateText_;
}

// The replies go out after the lock is let go: a reply's own lock is never taken under ours.
void WebFace::AnswerWaiters(std::unique_lock<std::mutex>& lock) {
  // With nobody waiting the lock is still held on return, otherwise it is released; a caller must
  // not touch guarded members afterwards.
  if (waiters_.empty()) return;
  const http::Reply reply = JsonReply(200, StateText());
  // Swapping the list out under the lock makes these waiters this call's alone: Expire can no
  // longer find them and send a second reply.
  std::list<Waiter> due;
  due.swap(waiters_);
  lock.unlock();
  for (Waiter& w : due) w.reply->Send(reply);
}

// Waits that ran their time are answered with the state as it is.
void WebFace::Expire() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    // The list is looked through about once a second, so a wait of 10 seconds ends up to a second
    // or so late. A wake-up for stopping makes every listed waiter due whatever its time.
    wake_.wait_for(lock, std::chrono::seconds(1));
    const auto now = Clock::now();
    std::vector<std::shared_ptr<http::PendingReply>> due;
    for (auto w = waiters_.begin(); w != waiters_.end();) {
      if (w->until > now && !stopping_) {
        ++w;
        continue;
      }
      due.push_back(w->reply);
      w = waiters_.erase(w);
    }
    if (due.empty()) continue;
    const http::Reply reply = JsonReply(200, StateText());
    // The due waiters have already left the list, so a change that comes in while the lock is
    // released cannot answer them again.
    lock.unlock();
    for (const auto& r : due) r->Send(reply);
    lock.lock();
  }
}

// Without configured users everyone gets an empty name and no right to switch. Otherwise a live
// session wins over Basic credentials sent with it. A session keeps the viewer flag it was opened
// with, and signedIn tells Switch and the sign-out which proof to ask for. No value means that the
// request names nobody.
std::optional<WebFace::Who> WebFace::Identify(const http::Request& request,
                                              const std::string& basicUser) {
  const auto viewer = [this](const std::string& user) {
    return std::find(serve_.viewers.begin(), serve_.viewers.end(), user) != serve_.viewers.end();
  };
  if (serve_.basicAuth.empty()) return Who{};  // nobody signs in, and nobody switches
  if (const auto session = sessions_.Find(request.Header("Cookie"))) {
    return Who{session->user, !session->viewer, session->token, true};
  }
  if (!basicUser.empty()) return Who{basicUser, !viewer(basicUser), "", false};
  return std::nullopt;
}

void WebFace::Respond(const http::Request& request,
                      const std::shared_ptr<http::PendingReply>& reply,
                      const std::string& basicUser) {
  const std::string path = request.Path();
  const bool get = request.method == "GET" || request.method == "HEAD";
  // The assets and /login are handled before Identify, because the login page must work for
  // someone who has no session yet.
  if (path == "/static/app.js" || path == "/static/app.css") {
    if (!get) return reply->Send(Html(405, "GET only.\n"));
    const bool script = path.ends_with(".js");
    http::Reply asset =
        Guarded({200,
                 script ? "text/javascript; charset=utf-8" : "text/css; charset=utf-8",
                 {},
                 std::string(script ? kAppJs : kAppCss)});
    return reply->Send(std::move(asset));
  }
  if (path == "/login") {
    // There is no one to sign in as, and Identify then admits everyone to "/", so this redirect
    // cannot loop.
    if (serve_.basicAuth.empty()) return reply->Send(SeeOther("/"));
    if (get) return reply->Send(Html(200, LoginPage("")));
    if (request.method == "POST") return Login(request, reply);
    return reply->Send(Html(405, LoginPage("Sign in with the form.")));
  }
  const std::optional<Who> who = Identify(request, basicUser);
  if (path == "/") {
    if (!get) return reply->Send(Html(405, "GET only.\n"));
    if (!who) return reply->Send(SeeOther("/login"));
    // View needs the lock, so the page text is made under it and sent after it is released.
    std::unique_lock lock(mutex_);
    std::string page = FleetPage(View(), {who->user, who->mayswitch, who->token});
    lock.unlock();
    return reply->Send(Html(200, std::move(page)));
  }
  if (!who) return reply->Send(JsonError(401, "auth", "Sign in first: POST /login."));
  if (path == "/logout") {
    if (request.method != "POST") return reply->Send(Html(405, "Sign out with POST.\n"));
    // A script can send the token as a header, a plain form as a field. Callers without a session,
    // those with Basic credentials included, are refused below, as they have nothing to close.
    const std::string token = request.Header("X-ZVK-Token").empty()
                                  ? FormField(request.body, "token")
                                  : request.Header("X-ZVK-Token");
    if (!who->signedIn || !SameSecret(token, who->token)) {
      return reply->Send(JsonError(403, "refused", "The sign-out did not carry the page's token."));
    }
    sessions_.Close(CookieValue(request.Header("Cookie"), Sessions::kCookie));
    http::Reply out = SeeOther("/login");
    // Max-Age=0 makes the browser delete the cookie, but only if name and path are those that
    // SignedIn set. The session itself is already closed, so a kept copy of the cookie is worth
    // nothing.
    out.headers.emplace_back("Set-Cookie", std::string(Sessions::kCookie) +
                                               "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict" +
                                               (secure_ ? "; Secure" : ""));
    return reply->Send(std::move(out));
  }
  if (path == "/api/v1/state") {
    if (!get) return reply->Send(JsonError(405, "usage", "GET /api/v1/state."));
    return State(request, reply);
  }
  if (path == "/api/v1/switch") {
    if (request.method != "POST") {
      return reply->Send(JsonError(405, "usage", "Switch with POST /api/v1/switch."));
    }
    return Switch(request, reply, *who);
  }
  reply->Send(JsonError(404, "usage", "There is nothing at " + EscapeControls(path) + "."));
}

// The form's fields become Basic credentials, checked as the listener checks them (bcrypt on
// threads of their own, an unknown user as slow as a known one), with five failures a minute.
void WebFace::Login(const http::Request& request,
                    const std::shared_ptr<http::PendingReply>& reply) {
  const std::optional<SignIn> in = ReadSignIn(request.body);
  if (!in) return reply->Send(Html(401, LoginPage("Give a user and a password.")));
  // The request is const, so the Authorization header goes on a copy. It holds "user:password" in
  // Base64, the form that SignedIn parses again to learn who signed in.
  http::Request check = request;
  check.headers.emplace_back("Authorization",
                             "Basic " + Base64Encode(in->user + ":" + in->password));
  checkLogin_(check, reply);
}

// Reached through checkLogin_, which wraps it. The lifetime is cut to whole seconds for the
// cookie: 90500 ms becomes Max-Age=90. Secure is added only when secure_ is set, because browsers
// do not keep such a cookie from plain HTTP.
void WebFace::SignedIn(const http::Request& request,
                       const std::shared_ptr<http::PendingReply>& reply) {
  const auto credentials = http::ParseBasicAuthorization(request.Header("Authorization"));
  if (!credentials) return reply->Send(Html(401, LoginPage("Give a user and a password.")));
  const bool viewer = std::find(serve_.viewers.begin(), serve_.viewers.end(), credentials->user) !=
                      serve_.viewers.end();
  const Session session = sessions_.Open(credentials->user, viewer);
  http::Reply in = SeeOther("/");
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sessions_.Lifetime());
  in.headers.emplace_back("Set-Cookie", std::string(Sessions::kCookie) + "=" + session.id +
                                            "; Path=/; Max-Age=" + std::to_string(seconds.count()) +
                                            "; HttpOnly; SameSite=Strict" +
                                            (secure_ ? "; Secure" : ""));
  reply->Send(std::move(in));
}

// With ?after=VERSION the answer waits for a newer state (or a while): a page follows the fleet
// with one request at a time, and a change reaches it as soon as a poll shows it.
void WebFace::State(const http::Request& request,
                    const std::shared_ptr<http::PendingReply>& reply) {
  const std::string after = FormField(request.Query(), "after");
  // Text that is no number, or one too large for the type, counts as 0. version_ starts at 1 and
  // only rises, so 0 is answered at once.
  std::uint64_t seen = 0;
  try {
    seen = after.empty() ? 0 : std::stoull(after);
  } catch (const std::exception&) {
    seen = 0;
  }
  std::unique_lock lock(mutex_);
  // At version 7, after=7 waits while 6 and 9 are answered at once; 9 can come from a page that
  // was open before a restart. The comparison and the adding to the list share one lock, so no
  // change can slip in between.
  if (after.empty() || seen != version_ || waiters_.size() >= kMostWaiters) {
    std::string text = StateText();
    lock.unlock();
    return reply->Send(JsonReply(200, text));
  }
  waiters_.push_back({seen, Clock::now() + kLongestWait, reply});
  lock.unlock();
  // Registered after the lock is released, since the handler takes the same mutex. It captures a
  // bare pointer, used only for comparing, so that the reply does not keep itself alive. If the
  // waiter was already answered, nothing matches.
  reply->WhenClientLeaves([this, raw = reply.get()] {
    std::lock_guard gone(mutex_);
    std::erase_if(waiters_, [raw](const Waiter& w) { return w.reply.get() == raw; });
  });
}

void WebFace::Switch(const http::Request& request, const std::shared_ptr<http::PendingReply>& reply,
                     const Who& who) {
  if (!who.mayswitch) {
    return reply->Send(JsonError(403, "refused",
                                 who.user.empty()
                                     ? "zvkd switches from the page only for users of "
                                       "serve.basic_auth, and it has none."
                                     : who.user + " may look but not switch (serve.viewers)."));
  }
  // A session proves the request is the page's by its token; Basic credentials, which a browser
  // would send along with any site's form, by a body no form can send.
  const std::string token = request.Header("X-ZVK-Token");
  if (who.signedIn ? !SameSecret(token, who.token)
                   : !request.Header("Content-Type").starts_with("application/json")) {
    return reply->Send(
        JsonError(403, "refused", "The request did not carry the page's token (X-ZVK-Token)."));
  }
  SwitchOrder order;
  try {
    order = ReadSwitchOrder(request.body);
  } catch (const std::invalid_argument& e) {
    return reply->Send(JsonError(400, "usage", e.what()));
  }
  const std::string& controller = order.controller;
  const std::string& outlets = order.outlets;
  std::vector<Target> targets;
  {
    // The lock covers only the lookups in file_. The targets are copied out and carry_ runs later
    // without it; a carry_ that led back into Update under the lock would deadlock.
    std::lock_guard lock(mutex_);
    try {
      if (!controller.empty()) {
        if (file_.Find(controller) == nullptr) {
          return reply->Send(
              JsonError(404, "usage", "No controller is called \"" + controller + "\"."));
        }
        targets.push_back({controller, outlets});
      } else if (auto named = OutletTargets(outlets, file_)) {
        targets = std::move(*named);
      } else {
        return reply->Send(JsonError(400, "usage",
                                     "Name the controller, or outlets as controller:outlets or "
                                     "a group."));
      }
    } catch (const std::invalid_argument& e) {
      return reply->Send(JsonError(400, "usage", e.what()));
    }
  }
  struct Gathered {
    std::mutex mutex;
    std::vector<Json> results;
    std::size_t left;
  };
  // The callbacks share this block, which outlives the function. The count is complete before the
  // first carry_, so a callback that runs at once cannot reach zero early. With three targets it
  // goes 3, 2, 1, 0 and the third callback replies.
  auto gathered = std::make_shared<Gathered>();
  gathered->results.resize(targets.size());
  gathered->left = targets.size();
  const std::string user = "web:" + who.user + "@" + request.peer;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const std::string name = targets[i].controller;
    carry_(name, {targets[i].outlets.empty() ? "all" : targets[i].outlets, order.action, user,
                  std::nullopt,
                  [gathered, reply, i, name](const std::optional<SwitchResult>& result,
                                             const std::optional<ControlError>& failure,
                                             const std::string& unrecorded) {
                    Json json = NamedResultJson(
                        name, result ? std::optional<Result>(*result) : std::nullopt, failure);
                    if (!unrecorded.empty()) json["auditRecordMissing"] = unrecorded;
                    std::lock_guard lock(gathered->mutex);
                    // Storing by index keeps the results in the order of the targets, whichever
                    // finishes first. A failed target is an entry among them, and the status is
                    // still 200.
                    gathered->results[i] = std::move(json);
                    if (--gathered->left > 0) return;
                    reply->Send(JsonReply(200, Json{{"results", gathered->results}}.dump() + "\n"));
                  }});
  }
}

}  // namespace zvk::serve::web
