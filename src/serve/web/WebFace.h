#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fleet/ControllersFile.h"
#include "http/BasicAuth.h"
#include "http/HttpServer.h"
#include "serve/Readings.h"
#include "serve/Station.h"
#include "serve/web/Page.h"
#include "serve/web/Sessions.h"

namespace zvk::serve::web {

/// The fleet page and its API on zvkd's listener: sign-in and sessions, the page, the state as
/// JSON (waiting for the next change where asked), and switches that go through the same
/// stations as every other command. It holds no rule: refusals come from the switching that the
/// command line uses. Any thread.
class WebFace {
 public:
  /// A switch of `order.outlets` on `controller`, carried out by the engine.
  using Carry = std::function<void(const std::string& controller, Station::Order order)>;

  WebFace(const ServeSettings& serve, bool secure, Carry carry,
          std::function<void(const std::string&)> say);
  ~WebFace();
  WebFace(const WebFace&) = delete;
  WebFace& operator=(const WebFace&) = delete;

  /// Whether the path is the page's: /, /login, /logout, /static/..., /api/v1/....
  static bool Serves(const std::string& path);
  /// Answers a request for one of those paths. `basicUser` is the user whose Basic
  /// credentials the listener checked (a script's), empty where none came.
  void Respond(const http::Request& request, const std::shared_ptr<http::PendingReply>& reply,
               const std::string& basicUser);

  /// The file read again: its groups and aliases for the page's switches, its controllers.
  void Take(const ControllersFile& file);
  /// A controller's reading changed: open pages hear of it.
  void Update(const ControllerReading& reading);

 private:
  struct Waiter {
    std::uint64_t after;
    std::chrono::steady_clock::time_point until;
    std::shared_ptr<http::PendingReply> reply;
  };
  struct Who {
    std::string user;
    bool mayswitch = false;
    std::string token;  // empty for a script's Basic credentials
    bool signedIn = false;
  };

  std::optional<Who> Identify(const http::Request& request, const std::string& basicUser);
  void Login(const http::Request& request, const std::shared_ptr<http::PendingReply>& reply);
  void SignedIn(const http::Request& request, const std::shared_ptr<http::PendingReply>& reply);
  void State(const http::Request& request, const std::shared_ptr<http::PendingReply>& reply);
  void Switch(const http::Request& request, const std::shared_ptr<http::PendingReply>& reply,
              const Who& who);
  FleetView View() const;                                  // under the lock
  std::string StateText();                                 // under the lock
  void AnswerWaiters(std::unique_lock<std::mutex>& lock);  // lets the lock go
  void Expire();

  ServeSettings serve_;
  bool secure_;
  Carry carry_;
  Sessions sessions_;
  http::BasicAuth logins_;  // the form's sign-ins: bcrypt, five failures a minute per client
  http::HttpServer::Responder checkLogin_;

  mutable std::mutex mutex_;
  ControllersFile file_;
  std::map<std::string, ControllerReading> readings_;
  std::map<std::string, std::string> shown_;  // controller -> what the page showed of it
  std::uint64_t version_ = 1;
  std::string stateText_;  // for version_, made once for every waiter
  std::uint64_t stateVersion_ = 0;
  std::list<Waiter> waiters_;
  bool stopping_ = false;
  std::condition_variable wake_;
  std::thread expirer_;
};

}  // namespace zvk::serve::web
