#pragma once

#include <array>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fleet/ControllersFile.h"
#include "serve/Readings.h"

struct mosquitto;
struct mosquitto_message;

namespace zvk::serve {

/// The MQTT bridge cannot start as configured; what() says why.
class MqttError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A controller's name as one level of a topic and in ids: letters, digits, "_" and "-" kept,
/// anything else "_", and then a short checksum of the name so that two names never meet.
std::string TopicId(const std::string& name);

/// The controllers' outlets on an MQTT broker, as home-automation hubs discover them: retained
/// discovery messages (a switch where commands are allowed, else a binary sensor, and a cycle
/// button), retained states and availability, and the commands of ".../set". The connection is
/// kept by a thread of the bridge's own: from the start, and after it is lost, it tries again
/// with a growing delay (1 s to 30 s) and says once why it failed and once when it connects;
/// every connect publishes everything again, so a broker that restarted without its store
/// loses nothing.
class MqttBridge {
 public:
  /// Whether MQTT may switch outlet `outlet` (1 to 8) of the controller just read.
  using MayCommand = std::function<bool(const ControllerReading& reading, int outlet)>;
  /// A command that arrived: controller by name, outlet, payload as sent. Runs on the MQTT
  /// thread: it must not wait.
  using OnCommand =
      std::function<void(const std::string& controller, int outlet, const std::string& payload)>;

  /// Connects in the background. Throws MqttError for a broker address it cannot use.
  MqttBridge(MqttSettings settings, std::string password, MayCommand mayCommand,
             OnCommand onCommand, const Readings& readings);
  /// Tells the broker that zvkd and every controller are offline, then disconnects.
  ~MqttBridge();
  MqttBridge(const MqttBridge&) = delete;
  MqttBridge& operator=(const MqttBridge&) = delete;

  /// The controllers watched now: their availability and discovery follow their readings.
  void Watch(const std::vector<std::string>& names);
  /// Publishes what changed since the last reading of that controller.
  void Publish(const ControllerReading& reading);
  /// Says why a command was not carried out, on "<base>/<controller>/error".
  void Refuse(const std::string& controller, const std::string& reason);

  /// Whether the broker holds a connection of zvkd's now.
  bool IsConnected() const;
  /// The connection as a sentence, for the health check: connected, or why not and that zvkd
  /// keeps trying.
  std::string Condition() const;

 private:
  void KeepConnected();
  void Failed(const std::string& reason);
  static void Connected(mosquitto*, void* self, int code);
  static void Disconnected(mosquitto*, void* self, int code);
  static void Arrived(mosquitto*, void* self, const mosquitto_message* message);
  void PublishAll();
  void Send(const std::string& topic, const std::string& payload, bool retain);
  void PublishLocked(const ControllerReading& reading);
  void PublishDiscovery(const ControllerReading& reading, const std::array<bool, 8>& commands);
  void SendChanged(const std::string& topic, const std::string& payload);
  std::string Topic(const std::string& controller, const std::string& rest) const;

  MqttSettings settings_;
  MayCommand mayCommand_;
  OnCommand onCommand_;
  const Readings& readings_;
  mosquitto* client_ = nullptr;
  std::string host_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> byTopicId_;   // topic id -> name
  std::map<std::string, std::string> published_;   // retained topic -> payload last sent
  std::map<std::string, std::string> discovered_;  // controller -> what its discovery said
  bool connected_ = false;
  std::string failure_;  // why the last attempt to connect failed; empty once connected
  // The thread that keeps the connection, and how it is told to stop.
  std::mutex keeperMutex_;
  std::condition_variable keeperWakes_;
  bool stopping_ = false;
  std::thread keeper_;
};

/// The password for the broker: password_env, then password_file; empty where neither is given.
/// Throws MqttError when the one named cannot be read.
std::string MqttPassword(const MqttSettings& settings);

}  // namespace zvk::serve
