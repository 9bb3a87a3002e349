#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "control/Switching.h"
#include "fleet/ControllersFile.h"
#include "serve/Readings.h"
#include "watch/Watch.h"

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

/// Where a command goes: "<base>/<id>/<outlets>/set" gives the controller's topic id and the
/// outlets' level as sent; nullopt for any other topic.
struct CommandTopic {
  std::string id;
  std::string outlets;
};
std::optional<CommandTopic> ParseCommandTopic(std::string_view base, std::string_view topic);

/// Whether an outlets' level names outlets zvkd switches: "1" to "8", or "all".
bool ValidOutlets(std::string_view outlets);

/// "ON", "OFF" or "CYCLE", exactly; nullopt for anything else.
std::optional<OutletAction> ParseCommandPayload(std::string_view payload);

/// The controllers' outlets on an MQTT broker, as home-automation hubs discover them: per
/// controller a device with a switch for each outlet MQTT may switch (a binary sensor for the
/// others, and for a locked one), a restart button for each switchable outlet, an "all outlets"
/// switch where every outlet may be switched at once, and a diagnostic sensor with the last
/// error; retained states and availability; the commands of ".../set". The connection is kept
/// by a thread of the bridge's own: from the start, and after it is lost, it tries again with a
/// growing delay (1 s to 30 s) and says once why it failed and once when it connects. Every
/// connect, and every hub that says it came online, gets everything published again, so a
/// broker or hub that restarted without its store loses nothing.
class MqttBridge {
 public:
  struct Hooks {
    /// A command for "1" to "8" or "all" of a controller watched, payload as sent. Runs on the
    /// MQTT thread: it must not wait.
    std::function<void(const std::string& controller, const std::string& outlets,
                       const std::string& payload)>
        command;
    /// Everything must be published again (Publish for every controller read so far).
    std::function<void()> republish;
    /// A reset of the watch of that name, from the hub's button. On the MQTT thread.
    std::function<void(const std::string& watch)> reset;
  };

  /// Connects in the background. Throws MqttError for a broker address it cannot use.
  /// `version` is zvkd's, for the hub's device and origin.
  MqttBridge(MqttSettings settings, std::string password, std::string version, Hooks hooks);
  /// Tells the broker that every controller and zvkd are offline, waits (a few seconds at most)
  /// for the broker to have them, then disconnects.
  ~MqttBridge();
  MqttBridge(const MqttBridge&) = delete;
  MqttBridge& operator=(const MqttBridge&) = delete;

  /// From now on commands and requests to publish again are dropped: what they would reach is
  /// going away.
  void IgnoreCommands();
  /// The controllers watched now: those gone leave the broker (their retained messages are
  /// removed).
  void Watch(const std::vector<std::string>& names);
  /// Publishes what changed since the last reading of that controller.
  void Publish(const ControllerReading& reading);
  /// The watches from now on (name -> the controller whose device shows them in the hub); those
  /// gone leave the broker.
  void Watches(const std::map<std::string, std::string>& watches);
  /// A watch's state on "<base>/watch/<id>/state" (retained), its discovery where it changed.
  void PublishWatch(const watch::WatchView& view);
  /// Something a watch did, as JSON on "<base>/watch/<id>/event" (not retained): the event
  /// ("cycle", "cycled", "gave_up", ...), the sentence, the state.
  void WatchEvent(const watch::WatchView& view, const std::string& event,
                  const std::string& sentence);

  /// Says why a command was not carried out, or what went wrong with it, on
  /// "<base>/<controller>/error" (retained: the hub's "last error" sensor shows it).
  void Refuse(const std::string& controller, const std::string& reason);

  /// Whether the broker holds a connection of zvkd's now.
  bool IsConnected() const;
  /// The connection as a sentence, for the health check: connected, or why not and that zvkd
  /// keeps trying.
  std::string Condition() const;

 private:
  // What the broker holds of one controller: a checksum of each retained payload sent (0 for
  // an empty one), and what its discovery said last.
  struct Shown {
    std::map<std::string, std::uint64_t> retained;
    std::string identity;
  };

  void KeepConnected();
  void Failed(const std::string& reason);
  static void Connected(mosquitto*, void* self, int code);
  static void Disconnected(mosquitto*, void* self, int code);
  static void Published(mosquitto*, void* self, int mid);
  static void Arrived(mosquitto*, void* self, const mosquitto_message* message);
  void PublishAgain();
  bool ResetArrived(const std::string& topic, const std::string& payload);
  int Send(const std::string& topic, const std::string& payload, bool retain);
  void SendChanged(Shown& shown, const std::string& topic, const std::string& payload);
  void PublishDiscovery(Shown& shown, const ControllerReading& reading);
  std::string Topic(const std::string& controller, const std::string& rest) const;
  std::string WatchTopic(const std::string& watch, const std::string& rest) const;
  void PublishWatchDiscovery(Shown& shown, const watch::WatchView& view);
  void TellOffline();

  MqttSettings settings_;
  std::string version_;
  Hooks hooks_;
  mosquitto* client_ = nullptr;
  std::string host_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> byTopicId_;  // topic id -> name
  std::map<std::string, Shown> shown_;            // controller -> what the broker holds
  std::map<std::string, std::string> watches_;    // watch -> its controller
  std::map<std::string, std::string> watchByTopicId_;
  std::map<std::string, Shown> watchShown_;  // watch -> what the broker holds
  bool connected_ = false;
  bool ignoring_ = false;
  std::string failure_;  // why the last attempt to connect failed; empty once connected
  // The last messages before stopping, until the broker has them.
  std::condition_variable acknowledged_;
  std::set<int> awaited_;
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
