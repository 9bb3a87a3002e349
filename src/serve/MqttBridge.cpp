#include "serve/MqttBridge.h"

#include <mosquitto.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "link/ControllerAddress.h"
#include "serve/Log.h"
#include "settings/PasswordFile.h"
#include "status/ModelTable.h"

namespace zvk::serve {
namespace {

using Json = nlohmann::ordered_json;

struct Broker {
  std::string host;
  int port = 1883;
  bool tls = false;
};

Broker ParseBroker(const std::string& url) {
  Broker broker;
  std::string rest;
  if (url.starts_with("mqtts://")) {
    broker.tls = true;
    broker.port = 8883;
    rest = url.substr(8);
  } else {
    rest = url.substr(7);
  }
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  const std::size_t colon = rest.rfind(':');
  const bool bracketed = rest.starts_with('[');
  if (colon != std::string::npos && (!bracketed || rest.find(']') < colon)) {
    const std::string port = rest.substr(colon + 1);
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), broker.port);
    if (error != std::errc() || end != port.data() + port.size() || broker.port < 1 ||
        broker.port > 65535) {
      throw MqttError("mqtt.broker has no port zvkd can use: \"" + url + "\".");
    }
    rest = rest.substr(0, colon);
  }
  if (bracketed && rest.size() > 2 && rest.back() == ']') rest = rest.substr(1, rest.size() - 2);
  if (rest.empty()) throw MqttError("mqtt.broker names no host: \"" + url + "\".");
  broker.host = rest;
  return broker;
}

const char* OnOff(bool on) { return on ? "ON" : "OFF"; }

std::string Dump(const Json& json) {
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string TopicId(const std::string& name) {
  std::string id;
  bool changed = name.empty();
  for (const char c : name) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '-';
    id += kept ? c : '_';
    changed = changed || !kept;
  }
  if (!changed) return id;
  std::uint32_t hash = 2166136261u;  // FNV-1a: the same name gives the same id on every run
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "_%08x", hash);
  return id + suffix;
}

// A password file that cannot be read is said like any other mistake of the file, not thrown
// past the daemon's start.
std::string MqttPassword(const MqttSettings& settings) {
  try {
    return PasswordFromEnvOrFile("the MQTT broker", settings.passwordEnv, settings.passwordFile)
        .value_or("");
  } catch (const std::invalid_argument& e) {
    throw MqttError(e.what());
  }
}

MqttBridge::MqttBridge(MqttSettings settings, std::string password, MayCommand mayCommand,
                       OnCommand onCommand, const Readings& readings)
    : settings_(std::move(settings)),
      mayCommand_(std::move(mayCommand)),
      onCommand_(std::move(onCommand)),
      readings_(readings) {
  const Broker broker = ParseBroker(settings_.broker);
  mosquitto_lib_init();
  client_ = mosquitto_new(settings_.clientId.c_str(), true, this);
  if (client_ == nullptr) throw MqttError("The MQTT client could not be made.");
  if (!settings_.user.empty()) {
    mosquitto_username_pw_set(client_, settings_.user.c_str(),
                              password.empty() ? nullptr : password.c_str());
  }
  if (broker.tls) {
    const int tls = mosquitto_tls_set(
        client_, settings_.caFile.empty() ? nullptr : settings_.caFile.c_str(),
        settings_.caFile.empty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr, nullptr);
    if (tls != MOSQ_ERR_SUCCESS) {
      throw MqttError("The broker's certificate authority cannot be used: " +
                      std::string(mosquitto_strerror(tls)) + ".");
    }
  }
  const std::string status = settings_.baseTopic + "/status";
  mosquitto_will_set(client_, status.c_str(), 7, "offline", 1, true);
  mosquitto_connect_callback_set(client_, &MqttBridge::Connected);
  mosquitto_disconnect_callback_set(client_, &MqttBridge::Disconnected);
  mosquitto_message_callback_set(client_, &MqttBridge::Arrived);
  // Publishing comes from other threads than the one that runs the connection.
  mosquitto_threaded_set(client_, true);
  host_ = broker.host;
  port_ = broker.port;
  failure_ = "not connected yet";
  keeper_ = std::thread([this] { KeepConnected(); });
}

// The offline messages go out on the connection as it is, then the keeper ends: within the half
// second its wait for the socket takes.
MqttBridge::~MqttBridge() {
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, name] : byTopicId_) Send(Topic(name, "availability"), "offline", true);
    Send(settings_.baseTopic + "/status", "offline", true);
  }
  {
    std::lock_guard lock(keeperMutex_);
    stopping_ = true;
  }
  keeperWakes_.notify_all();
  if (keeper_.joinable()) keeper_.join();
  mosquitto_destroy(client_);
  mosquitto_lib_cleanup();
}

namespace {

constexpr std::chrono::seconds kFirstRetry{1};
constexpr std::chrono::seconds kLongestRetry{30};

// The library's words as part of a sentence: "connection refused", "the connection was lost".
std::string Reason(int code) {
  std::string reason = code == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(code);
  while (!reason.empty() && reason.back() == '.') reason.pop_back();
  if (!reason.empty())
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return reason;
}

}  // namespace

// Connects, runs the connection until it is lost, and tries again after a delay that doubles up
// to half a minute; a broker that is not there when zvkd starts is found once it is.
void MqttBridge::KeepConnected() {
  std::chrono::seconds delay = kFirstRetry;
  bool first = true;
  for (;;) {
    {
      std::lock_guard lock(keeperMutex_);
      if (stopping_) break;
    }
    int code = first ? mosquitto_connect_async(client_, host_.c_str(), port_, 30)
                     : mosquitto_reconnect_async(client_);
    if (code == MOSQ_ERR_SUCCESS) first = false;
    while (code == MOSQ_ERR_SUCCESS) {
      {
        std::lock_guard lock(keeperMutex_);
        if (stopping_) break;
      }
      code = mosquitto_loop(client_, 500, 1);
      if (code == MOSQ_ERR_SUCCESS && IsConnected()) delay = kFirstRetry;
    }
    {
      std::lock_guard lock(keeperMutex_);
      if (stopping_) break;
    }
    Failed(Reason(code));
    std::unique_lock lock(keeperMutex_);
    keeperWakes_.wait_for(lock, delay, [this] { return stopping_; });
    delay = std::min(delay * 2, kLongestRetry);
  }
  // What the destructor sent goes out before the connection closes.
  for (int i = 0; i < 4 && mosquitto_want_write(client_); ++i) mosquitto_loop(client_, 100, 1);
  mosquitto_disconnect(client_);
  mosquitto_loop(client_, 100, 1);
}

// Said once per reason, not at every attempt.
void MqttBridge::Failed(const std::string& reason) {
  std::lock_guard lock(mutex_);
  const bool wasConnected = connected_;
  connected_ = false;
  const std::string before = failure_;
  failure_ = reason;
  if (wasConnected || before != reason || before == "not connected yet") {
    Say("cannot reach the MQTT broker " + settings_.broker + ": " + reason +
        "; zvkd keeps trying, every " + std::to_string(kLongestRetry.count()) + " s at most.");
  }
}

bool MqttBridge::IsConnected() const {
  std::lock_guard lock(mutex_);
  return connected_;
}

std::string MqttBridge::Condition() const {
  std::lock_guard lock(mutex_);
  if (connected_) return "connected to the MQTT broker " + settings_.broker + ".";
  return "not connected to the MQTT broker " + settings_.broker + " (" + failure_ +
         "); trying again.";
}

std::string MqttBridge::Topic(const std::string& controller, const std::string& rest) const {
  return settings_.baseTopic + "/" + TopicId(controller) + "/" + rest;
}

void MqttBridge::Send(const std::string& topic, const std::string& payload, bool retain) {
  if (retain) published_[topic] = payload;
  // Without a connection the message is dropped here; the next connect publishes it again.
  mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                    payload.data(), 1, retain);
}

// A controller no longer in the file leaves the hub: its retained messages are removed (an
// empty retained message each), so no device lingers that nothing will ever update.
void MqttBridge::Watch(const std::vector<std::string>& names) {
  std::lock_guard lock(mutex_);
  std::map<std::string, std::string> watched;
  for (const std::string& name : names) watched[TopicId(name)] = name;
  for (const auto& [id, name] : byTopicId_) {
    if (watched.contains(id)) continue;
    const std::string states = settings_.baseTopic + "/" + id + "/";
    const std::string discovery = "/zvk_" + id + "/";
    std::vector<std::string> gone;
    for (const auto& [topic, payload] : published_) {
      const bool discovered = topic.starts_with(settings_.discoveryPrefix + "/") &&
                              topic.find(discovery) != std::string::npos;
      if (!payload.empty() && (topic.starts_with(states) || discovered)) gone.push_back(topic);
    }
    for (const std::string& topic : gone) Send(topic, "", true);
    discovered_.erase(name);
  }
  byTopicId_ = std::move(watched);
}

void MqttBridge::Publish(const ControllerReading& reading) {
  std::lock_guard lock(mutex_);
  PublishLocked(reading);
}

// Retained messages go out only when they differ from what was sent last, so a steady
// controller costs the broker nothing between changes; the discovery messages are not even
// made again while the controller's names, model and commands stay the same.
void MqttBridge::PublishLocked(const ControllerReading& reading) {
  if (!byTopicId_.contains(TopicId(reading.name))) return;
  SendChanged(Topic(reading.name, "availability"), reading.up ? "online" : "offline");
  if (!reading.up) return;
  std::array<bool, 8> commands{};
  std::string identity = reading.controllerName + '\n' + std::to_string(reading.type);
  for (int n = 1; n <= 8; ++n) {
    commands[static_cast<std::size_t>(n - 1)] = mayCommand_(reading, n);
    identity += '\n' + reading.outlets[static_cast<std::size_t>(n - 1)].name +
                (commands[static_cast<std::size_t>(n - 1)] ? "\n1" : "\n0");
  }
  std::string& known = discovered_[reading.name];
  if (known != identity) {
    PublishDiscovery(reading, commands);
    known = identity;
  }
  for (int n = 1; n <= 8; ++n) {
    SendChanged(Topic(reading.name, std::to_string(n) + "/state"),
                OnOff(reading.outlets[static_cast<std::size_t>(n - 1)].on));
  }
}

void MqttBridge::SendChanged(const std::string& topic, const std::string& payload) {
  const auto found = published_.find(topic);
  if (found != published_.end() && found->second == payload) return;
  Send(topic, payload, true);
}

void MqttBridge::PublishDiscovery(const ControllerReading& reading,
                                  const std::array<bool, 8>& commands) {
  const std::string id = TopicId(reading.name);
  const Json device = {
      {"identifiers", Json::array({"zvk_" + id})},
      {"name", reading.controllerName.empty() ? reading.name : reading.controllerName},
      {"model", std::string(ModelLabel(reading.type))}};
  const Json availability = Json::array({{{"topic", settings_.baseTopic + "/status"}},
                                         {{"topic", Topic(reading.name, "availability")}}});
  const std::string prefix = settings_.discoveryPrefix + "/";
  for (int n = 1; n <= 8; ++n) {
    const OutletStatus& outlet = reading.outlets[static_cast<std::size_t>(n - 1)];
    const std::string outletTopic = Topic(reading.name, std::to_string(n));
    const bool allowed = commands[static_cast<std::size_t>(n - 1)];
    const std::string name = outlet.name.empty() ? "Outlet " + std::to_string(n) : outlet.name;
    Json entity = {{"name", name},
                   {"unique_id", "zvk_" + id + "_" + std::to_string(n)},
                   {"state_topic", outletTopic + "/state"},
                   {"payload_on", "ON"},
                   {"payload_off", "OFF"},
                   {"availability", availability},
                   {"availability_mode", "all"},
                   {"device", device}};
    if (allowed) entity["command_topic"] = outletTopic + "/set";
    const std::string object = "zvk_" + id + "/outlet" + std::to_string(n) + "/config";
    // An outlet that gains or loses commands changes kind: the other kind's entity is removed
    // by an empty retained message.
    SendChanged(prefix + (allowed ? "binary_sensor/" : "switch/") + object, "");
    SendChanged(prefix + (allowed ? "switch/" : "binary_sensor/") + object, Dump(entity));
    const Json button = {{"name", "Cycle " + name},
                         {"unique_id", "zvk_" + id + "_" + std::to_string(n) + "_cycle"},
                         {"command_topic", outletTopic + "/set"},
                         {"payload_press", "CYCLE"},
                         {"availability", availability},
                         {"availability_mode", "all"},
                         {"device", device}};
    SendChanged(prefix + "button/" + object, allowed ? Dump(button) : "");
  }
}

void MqttBridge::Refuse(const std::string& controller, const std::string& reason) {
  std::lock_guard lock(mutex_);
  Send(Topic(controller, "error"), reason, false);
}

void MqttBridge::PublishAll() {
  std::lock_guard lock(mutex_);
  published_.clear();
  discovered_.clear();
  Send(settings_.baseTopic + "/status", "online", true);
  for (const ControllerReading& reading : readings_.All()) {
    if (reading.read) PublishLocked(reading);
  }
}

void MqttBridge::Connected(mosquitto* client, void* self, int code) {
  auto* bridge = static_cast<MqttBridge*>(self);
  if (code != 0) {
    // The broker closes the connection; the keeper says why and tries again later.
    std::lock_guard lock(bridge->mutex_);
    bridge->failure_ = std::string("the broker refused zvkd: ") + mosquitto_connack_string(code);
    return;
  }
  {
    std::lock_guard lock(bridge->mutex_);
    bridge->connected_ = true;
    bridge->failure_.clear();
  }
  Say("connected to the MQTT broker " + bridge->settings_.broker + ".");
  const std::string commands = bridge->settings_.baseTopic + "/+/+/set";
  mosquitto_subscribe(client, nullptr, commands.c_str(), 1);
  bridge->PublishAll();
}

// The keeper's loop sees the loss too, and says it.
void MqttBridge::Disconnected(mosquitto*, void* self, int) {
  auto* bridge = static_cast<MqttBridge*>(self);
  std::lock_guard lock(bridge->mutex_);
  bridge->connected_ = false;
}

void MqttBridge::Arrived(mosquitto*, void* self, const mosquitto_message* message) {
  auto* bridge = static_cast<MqttBridge*>(self);
  if (message->retain) return;  // a command kept by the broker is stale by the time it comes
  const std::string topic = message->topic;
  const std::string base = bridge->settings_.baseTopic + "/";
  if (!topic.starts_with(base) || !topic.ends_with("/set")) return;
  const std::string middle = topic.substr(base.size(), topic.size() - base.size() - 4);
  const std::size_t slash = middle.find('/');
  if (slash == std::string::npos) return;
  const std::string id = middle.substr(0, slash);
  const std::string outletText = middle.substr(slash + 1);
  const std::string payload(static_cast<const char*>(message->payload),
                            static_cast<std::size_t>(std::max(message->payloadlen, 0)));
  std::string name;
  {
    std::lock_guard lock(bridge->mutex_);
    const auto found = bridge->byTopicId_.find(id);
    if (found == bridge->byTopicId_.end()) return;  // not ours: nobody to tell
    name = found->second;
  }
  int outlet = 0;
  const auto [end, error] =
      std::from_chars(outletText.data(), outletText.data() + outletText.size(), outlet);
  if (error != std::errc() || end != outletText.data() + outletText.size() || outlet < 1 ||
      outlet > 8) {
    bridge->Refuse(name, "There is no outlet \"" + outletText + "\": outlets are 1 to 8.");
    return;
  }
  bridge->onCommand_(name, outlet, payload);
}

}  // namespace zvk::serve
