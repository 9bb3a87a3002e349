#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "audit/Audit.h"
#include "fleet/ControllersFile.h"
#include "http/HttpServer.h"
#include "serve/MqttBridge.h"
#include "serve/Poller.h"
#include "serve/Readings.h"
#include "serve/Switcher.h"

namespace zvk::serve {

/// zvkd cannot start (or take a new controllers file) as configured; what() says why.
class DaemonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// zvkd's parts wired together: the poller's readings answered over HTTP (/metrics, /probe,
/// /-/healthy) and bridged to MQTT, with MQTT's commands switched and recorded.
class Daemon {
 public:
  /// Reads the file and starts everything. Throws DaemonError (or ControllersFileError).
  explicit Daemon(std::filesystem::path file);
  /// Tells the broker every controller is offline, then stops.
  ~Daemon();

  /// Reads the controllers file again and watches what it names now. A file that cannot be used
  /// changes nothing and throws ControllersFileError or DaemonError, saying why. The listener
  /// and the broker connection stay as started: a change of [serve] or [mqtt] takes a restart.
  void Reload();

  int Port() const { return server_.Port(); }

 private:
  struct Plan;
  http::Reply Answer(const http::Request& request);
  http::Reply Probe(const std::string& name);
  void Take(Plan plan);
  void Command(const std::string& name, int outlet, const std::string& payload);
  bool MayCommand(const ControllerReading& reading, int outlet) const;
  std::optional<Watched> WatchedNamed(const std::string& name) const;

  std::filesystem::path path_;
  ControllersFile file_;  // as read at start: [serve] and [mqtt]
  Readings readings_;
  http::HttpServer server_;
  std::unique_ptr<MqttBridge> bridge_;
  std::unique_ptr<Switcher> switcher_ = std::make_unique<Switcher>();
  mutable std::mutex mutex_;  // guards what Reload changes, and the probes under way
  bool stopping_ = false;
  std::set<Loop*> probes_;
  std::vector<Watched> watched_;
  std::map<std::string, std::string> commands_;  // controller -> outlets MQTT may switch
  std::string auditLog_;
  std::unique_ptr<Poller> poller_;
};

}  // namespace zvk::serve
