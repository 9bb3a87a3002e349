#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "fleet/ControllersFile.h"
#include "http/BasicAuth.h"
#include "http/HttpServer.h"
#include "serve/Engine.h"
#include "serve/Metrics.h"
#include "serve/MqttBridge.h"
#include "serve/web/WebFace.h"

namespace zvk::serve {

/// zvkd cannot start (or take a new controllers file) as configured; what() says why.
class DaemonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// zvkd's parts wired together: the engine's readings answered over HTTP (/metrics, /probe,
/// /-/healthy) and bridged to MQTT, with MQTT's commands switched and recorded.
class Daemon {
 public:
  /// Reads the file and starts everything. Throws DaemonError (or ControllersFileError).
  explicit Daemon(std::filesystem::path file);
  /// Stops answering, lets a switch under way be recorded, then tells the broker every
  /// controller is offline.
  ~Daemon();

  /// Reads the controllers file again and watches what it names now. A file that cannot be used
  /// changes nothing and throws ControllersFileError or DaemonError, saying why. The listener
  /// and the broker connection stay as started: a change of [serve] or [mqtt] takes a restart.
  void Reload();

  int Port() const { return server_.Port(); }

 private:
  http::HttpServer::Responder Front();
  void Respond(const http::Request& request, const std::shared_ptr<http::PendingReply>& reply);
  void Probe(const http::Request& request, const std::string& name,
             const std::shared_ptr<http::PendingReply>& reply);
  std::string BasicUser(const http::Request& request) const;
  void Watches(const http::Request& request, const std::shared_ptr<http::PendingReply>& reply);
  void Command(const std::string& name, const std::string& outlets, const std::string& payload);
  void Take(Engine::Plan plan);

  std::filesystem::path path_;
  ControllersFile file_;  // as read at start: [serve] and [mqtt]
  MetricsBook metrics_;
  http::BasicAuth auth_;  // serve.basic_auth, in front of all but the page's own sign-in
  std::unique_ptr<web::WebFace> web_;
  http::HttpServer server_;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<MqttBridge> bridge_;
  std::atomic<std::uint64_t> nextProbe_{1};
  std::string commandUser_;  // who the audit records of MQTT's commands and resets name
};

}  // namespace zvk::serve
