#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "SimState.h"

namespace zvk::sim {

struct SimConfig {
  int model = 9;
  std::string user = "admin";
  std::string password;
  /// How long a cycled outlet stays off before it comes back on: short enough that the window's
  /// second read after a cycle (3 s after it) sees it on again.
  std::chrono::milliseconds cycleDelay{2000};
  /// Both given: serve https with this certificate and private key (PEM files).
  std::string tlsCertificate = {};
  std::string tlsKey = {};
};

struct SimRequest {
  std::string method;         ///< "GET" or "POST"
  std::string target;         ///< path and query as sent: "/outlet?3=ON"
  std::string authorization;  ///< the Authorization header, empty when none was sent
  std::string body;           ///< form-urlencoded, for a POST
};

/// The user name and password of a "Basic" Authorization header, decoded by the simulator's own
/// code (never the client's, so the two cannot share a mistake); nullopt when it is not one.
struct Credentials {
  std::string user;      ///< UTF-8, from the ISO-8859-1 bytes sent
  std::string password;  ///< UTF-8
};
std::optional<Credentials> DecodeBasicCredentials(std::string_view authorization);

struct SimReply {
  int status = 200;
  std::string contentType = "text/html; charset=UTF-8";
  std::string body;
};

/// The controller's behaviour without the network: checks credentials, serves the pages and
/// changes its outlets and settings as the requests say. Safe to use from several threads.
class SimController {
 public:
  using Clock = std::chrono::steady_clock;

  /// `now` is the clock that times outlet cycles; tests pass one they can move.
  explicit SimController(SimConfig config, std::function<Clock::time_point()> now = Clock::now);

  SimReply Handle(const SimRequest& request);

  /// A copy of the state, with every finished cycle settled.
  SimState State();

  /// Changes the state directly, as the controller's own front panel would.
  void Modify(const std::function<void(SimState&)>& change);

 private:
  SimReply Route(const SimRequest& request);
  SimReply SwitchQuery(const std::string& query);
  SimReply SwitchOlder(const std::string& path, const std::string& query);
  SimReply Switch(std::optional<int> outlet, const std::string& action);
  SimReply RunScript(const std::string& query);
  SimReply PostForm(const std::string& path, const std::string& body);
  void Apply(const PostedForm& form);
  void SettleCycles();

  SimConfig config_;
  std::function<Clock::time_point()> now_;
  std::mutex mutex_;
  SimState state_;
  std::array<std::optional<Clock::time_point>, 8> cycleEnds_{};
};

}  // namespace zvk::sim
