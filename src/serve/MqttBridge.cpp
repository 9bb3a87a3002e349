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

std::optional<CommandTopic> ParseCommandTopic(std::string_view base, std::string_view topic) {
  // At least "<base>/" and "/set" around the middle.
  if (topic.size() < base.size() + 5 || !topic.starts_with(base) || topic[base.size()] != '/' ||
      !topic.ends_with("/set")) {
    return std::nullopt;
  }
  const std::string_view middle = topic.substr(base.size() + 1, topic.size() - base.size() - 5);
  const std::size_t slash = middle.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view outlets = middle.substr(slash + 1);
  if (outlets.find('/') != std::string_view::npos) return std::nullopt;
  return CommandTopic{std::string(middle.substr(0, slash)), std::string(outlets)};
}

bool ValidOutlets(std::string_view outlets) {
  return outlets == "all" || (outlets.size() == 1 && outlets[0] >= '1' && outlets[0] <= '8');
}

std::optional<OutletAction> ParseCommandPayload(std::string_view payload) {
  if (payload == "ON") return OutletAction::On;
  if (payload == "OFF") return OutletAction::Off;
  if (payload == "CYCLE") return OutletAction::Cycle;
  return std::nullopt;
}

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

MqttBridge::MqttBridge(MqttSettings settings, std::string password, std::string version,
                       Hooks hooks)
    : settings_(std::move(settings)), version_(std::move(version)), hooks_(std::move(hooks)) {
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
  mosquitto_publish_callback_set(client_, &MqttBridge::Published);
  mosquitto_message_callback_set(client_, &MqttBridge::Arrived);
  // Publishing comes from other threads than the one that runs the connection.
  mosquitto_threaded_set(client_, true);
  host_ = broker.host;
  port_ = broker.port;
  failure_ = "not connected yet";
  keeper_ = std::thread([this] { KeepConnected(); });
}

MqttBridge::~MqttBridge() {
  IgnoreCommands();
  TellOffline();
  {
    std::lock_guard lock(keeperMutex_);
    stopping_ = true;
  }
  keeperWakes_.notify_all();
  if (keeper_.joinable()) keeper_.join();
  mosquitto_destroy(client_);
  mosquitto_lib_cleanup();
}

// Every controller, then zvkd itself, said offline on the connection as it is; the keeper goes
// on running it until the broker has acknowledged them all, for a few seconds at most.
void MqttBridge::TellOffline() {
  std::unique_lock lock(mutex_);
  if (!connected_) return;
  for (const auto& [id, name] : byTopicId_) {
    awaited_.insert(Send(Topic(name, "availability"), "offline", true));
  }
  awaited_.insert(Send(settings_.baseTopic + "/status", "offline", true));
  awaited_.erase(-1);
  acknowledged_.wait_for(lock, std::chrono::seconds(5),
                         [this] { return awaited_.empty() || !connected_; });
}

void MqttBridge::IgnoreCommands() {
  std::lock_guard lock(mutex_);
  ignoring_ = true;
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

// The message's id, or -1 when it was not queued.
int MqttBridge::Send(const std::string& topic, const std::string& payload, bool retain) {
  int mid = -1;
  // Without a connection the message is dropped here; the next connect publishes it again.
  if (mosquitto_publish(client_, &mid, topic.c_str(), static_cast<int>(payload.size()),
                        payload.data(), 1, retain) != MOSQ_ERR_SUCCESS) {
    return -1;
  }
  return mid;
}

namespace {

// What a retained payload was, in eight bytes: 0 for an empty one (nothing retained).
std::uint64_t Checksum(const std::string& payload) {
  if (payload.empty()) return 0;
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const char c : payload) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return hash == 0 ? 1 : hash;
}

}  // namespace

// Retained messages go out only when they differ from what was sent last, so a steady
// controller costs the broker nothing between changes.
void MqttBridge::SendChanged(Shown& shown, const std::string& topic, const std::string& payload) {
  const std::uint64_t sum = Checksum(payload);
  const auto [known, added] = shown.retained.try_emplace(topic, sum);
  if (!added && known->second == sum) return;
  known->second = sum;
  Send(topic, payload, true);
}

// A controller no longer in the file leaves the hub: its retained messages are removed (an
// empty retained message each), so no device lingers that nothing will ever update.
void MqttBridge::Watch(const std::vector<std::string>& names) {
  std::lock_guard lock(mutex_);
  std::map<std::string, std::string> watched;
  for (const std::string& name : names) watched[TopicId(name)] = name;
  for (const auto& [id, name] : byTopicId_) {
    if (watched.contains(id)) continue;
    const auto shown = shown_.find(name);
    if (shown == shown_.end()) continue;
    for (const auto& [topic, sum] : shown->second.retained) {
      if (sum != 0) Send(topic, "", true);
    }
    shown_.erase(shown);
  }
  byTopicId_ = std::move(watched);
}

// The discovery messages are not even made again while the controller's names, model, locks and
// commands stay the same.
void MqttBridge::Publish(const ControllerReading& reading) {
  std::lock_guard lock(mutex_);
  if (!byTopicId_.contains(TopicId(reading.name))) return;
  Shown& shown = shown_[reading.name];
  SendChanged(shown, Topic(reading.name, "availability"), reading.up ? "online" : "offline");
  if (!reading.up) return;
  std::string identity = reading.controllerName + '\n' + std::to_string(reading.type) + '\n' +
                         reading.address + (reading.allCommandable ? "\n1" : "\n0");
  for (std::size_t i = 0; i < reading.outlets.size(); ++i) {
    identity += '\n' + reading.outlets[i].name + (reading.commandable[i] ? "\n1" : "\n0");
  }
  if (shown.identity != identity) {
    PublishDiscovery(shown, reading);
    shown.identity = identity;
  }
  bool allOn = true;
  for (std::size_t i = 0; i < reading.outlets.size(); ++i) {
    SendChanged(shown, Topic(reading.name, std::to_string(i + 1) + "/state"),
                OnOff(reading.outlets[i].on));
    allOn = allOn && reading.outlets[i].on;
  }
  if (reading.allCommandable) SendChanged(shown, Topic(reading.name, "all/state"), OnOff(allOn));
}

namespace {

// An entity's name as the hub shows it after the device's: without the device's name again.
std::string WithoutDeviceName(const std::string& name, const std::string& device) {
  if (device.empty() || name.size() <= device.size() || !name.starts_with(device)) return name;
  std::string rest = name.substr(device.size());
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '-' || rest.front() == ':')) {
    rest.erase(0, 1);
  }
  return rest.empty() ? name : rest;
}

}  // namespace

void MqttBridge::PublishDiscovery(Shown& shown, const ControllerReading& reading) {
  const std::string id = TopicId(reading.name);
  const std::string deviceName =
      reading.controllerName.empty() ? reading.name : reading.controllerName;
  Json device = {{"identifiers", Json::array({"zvk_" + id})},
                 {"name", deviceName},
                 {"manufacturer", std::string(kMakerName)},
                 {"model", std::string(ModelLabel(reading.type))},
                 {"sw_version", version_}};
  if (!reading.address.empty()) device["configuration_url"] = reading.address;
  const Json origin = {{"name", "zvkd"}, {"sw_version", version_}};
  const Json availability = Json::array({{{"topic", settings_.baseTopic + "/status"}},
                                         {{"topic", Topic(reading.name, "availability")}}});
  const auto entity = [&](const std::string& name, const std::string& uniqueId) {
    return Json{{"name", WithoutDeviceName(name, deviceName)},
                {"unique_id", uniqueId},
                {"availability", availability},
                {"availability_mode", "all"},
                {"device", device},
                {"origin", origin}};
  };
  const std::string prefix = settings_.discoveryPrefix + "/";
  const std::string object = "zvk_" + id + "/";
  for (std::size_t i = 0; i < reading.outlets.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    const OutletStatus& outlet = reading.outlets[i];
    const std::string outletTopic = Topic(reading.name, n);
    const bool allowed = reading.commandable[i];
    const std::string name = outlet.name.empty() ? "Outlet " + n : outlet.name;
    Json state = entity(name, "zvk_" + id + "_" + n);
    state["state_topic"] = outletTopic + "/state";
    state["payload_on"] = "ON";
    state["payload_off"] = "OFF";
    if (allowed) {
      state["command_topic"] = outletTopic + "/set";
      state["device_class"] = "outlet";
    } else {
      state["device_class"] = "power";
      if (outlet.locked) state["icon"] = "mdi:power-plug-off";
    }
    // An outlet that gains or loses commands (or its lock) changes kind: the other kind's
    // entity is removed by an empty retained message.
    const std::string config = object + "outlet" + n + "/config";
    SendChanged(shown, prefix + (allowed ? "binary_sensor/" : "switch/") + config, "");
    SendChanged(shown, prefix + (allowed ? "switch/" : "binary_sensor/") + config, Dump(state));
    Json button = entity("Restart " + name, "zvk_" + id + "_" + n + "_cycle");
    button["command_topic"] = outletTopic + "/set";
    button["payload_press"] = "CYCLE";
    button["device_class"] = "restart";
    SendChanged(shown, prefix + "button/" + config, allowed ? Dump(button) : "");
  }
  Json all = entity("All outlets", "zvk_" + id + "_all");
  all["state_topic"] = Topic(reading.name, "all/state");
  all["command_topic"] = Topic(reading.name, "all/set");
  all["payload_on"] = "ON";
  all["payload_off"] = "OFF";
  all["device_class"] = "outlet";
  SendChanged(shown, prefix + "switch/" + object + "all/config",
              reading.allCommandable ? Dump(all) : "");
  // The last error stays visible whether the controller answers or not: only zvkd's own
  // availability counts for it.
  Json error = entity("Last error", "zvk_" + id + "_error");
  error["availability"] = Json::array({{{"topic", settings_.baseTopic + "/status"}}});
  error.erase("availability_mode");
  error["state_topic"] = Topic(reading.name, "error");
  error["entity_category"] = "diagnostic";
  error["icon"] = "mdi:alert-circle-outline";
  SendChanged(shown, prefix + "sensor/" + object + "error/config", Dump(error));
}

std::string MqttBridge::WatchTopic(const std::string& watch, const std::string& rest) const {
  return settings_.baseTopic + "/watch/" + TopicId(watch) + "/" + rest;
}

void MqttBridge::Watches(const std::map<std::string, std::string>& watches) {
  std::lock_guard lock(mutex_);
  for (auto shown = watchShown_.begin(); shown != watchShown_.end();) {
    if (watches.contains(shown->first)) {
      ++shown;
      continue;
    }
    for (const auto& [topic, sum] : shown->second.retained) {
      if (sum != 0) Send(topic, "", true);
    }
    shown = watchShown_.erase(shown);
  }
  watches_ = watches;
  watchByTopicId_.clear();
  for (const auto& [name, controller] : watches_) watchByTopicId_[TopicId(name)] = name;
}

void MqttBridge::PublishWatch(const watch::WatchView& view) {
  std::lock_guard lock(mutex_);
  const auto found = watches_.find(view.name);
  if (found == watches_.end()) return;
  Shown& shown = watchShown_[view.name];
  if (shown.identity != found->second) {
    PublishWatchDiscovery(shown, view);
    shown.identity = found->second;
  }
  SendChanged(shown, WatchTopic(view.name, "state"), std::string(StateName(view.memory.state)));
}

void MqttBridge::WatchEvent(const watch::WatchView& view, const std::string& event,
                            const std::string& sentence) {
  std::lock_guard lock(mutex_);
  if (!watches_.contains(view.name)) return;
  const Json message = {{"watch", view.name},
                        {"event", event},
                        {"state", std::string(StateName(view.memory.state))},
                        {"outlet", view.outlet},
                        {"sentence", sentence}};
  Send(WatchTopic(view.name, "event"), Dump(message), false);
}

// A watch shows on the device of its controller: a problem sensor, and a button that forgives
// a watch that gave up.
void MqttBridge::PublishWatchDiscovery(Shown& shown, const watch::WatchView& view) {
  const std::string id = TopicId(view.name);
  const std::string controller = watches_.at(view.name);
  const Json device = {{"identifiers", Json::array({"zvk_" + TopicId(controller)})}};
  const Json origin = {{"name", "zvkd"}, {"sw_version", version_}};
  const Json availability = Json::array({{{"topic", settings_.baseTopic + "/status"}}});
  const auto entity = [&](const std::string& name, const std::string& uniqueId) {
    return Json{{"name", name},
                {"unique_id", uniqueId},
                {"availability", availability},
                {"device", device},
                {"origin", origin}};
  };
  const std::string object = "zvk_watch_" + id;
  Json problem = entity("Watch " + view.name, object);
  problem["state_topic"] = WatchTopic(view.name, "state");
  problem["value_template"] = "{{ 'OFF' if value == 'ok' else 'ON' }}";
  problem["payload_on"] = "ON";
  problem["payload_off"] = "OFF";
  problem["device_class"] = "problem";
  SendChanged(shown, settings_.discoveryPrefix + "/binary_sensor/" + object + "/problem/config",
              Dump(problem));
  Json reset = entity("Reset watch " + view.name, object + "_reset");
  reset["command_topic"] = WatchTopic(view.name, "reset");
  reset["payload_press"] = "RESET";
  reset["entity_category"] = "config";
  reset["icon"] = "mdi:restart-alert";
  SendChanged(shown, settings_.discoveryPrefix + "/button/" + object + "/reset/config",
              Dump(reset));
}

void MqttBridge::Refuse(const std::string& controller, const std::string& reason) {
  std::lock_guard lock(mutex_);
  if (!byTopicId_.contains(TopicId(controller))) return;
  // The hub keeps at most 255 characters of a sensor's state.
  std::string said = reason.size() > 255 ? reason.substr(0, 252) + "..." : reason;
  SendChanged(shown_[controller], Topic(controller, "error"), said);
}

// Everything again, as to a broker or a hub that has nothing: the checksums of what was sent
// are forgotten, and the engine publishes every controller anew.
void MqttBridge::PublishAgain() {
  std::function<void()> republish;
  {
    std::lock_guard lock(mutex_);
    if (ignoring_) return;
    for (auto& [name, shown] : shown_) {
      // The last error stays as it is: it is not news.
      std::map<std::string, std::uint64_t> kept;
      const std::string error = Topic(name, "error");
      if (const auto found = shown.retained.find(error); found != shown.retained.end()) {
        kept.insert(*found);
      }
      shown.retained = std::move(kept);
      shown.identity.clear();
    }
    for (auto& [name, shown] : watchShown_) shown = Shown{};
    Send(settings_.baseTopic + "/status", "online", true);
    republish = hooks_.republish;
  }
  if (republish) republish();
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
  const std::string resets = bridge->settings_.baseTopic + "/watch/+/reset";
  mosquitto_subscribe(client, nullptr, resets.c_str(), 1);
  const std::string hub = bridge->settings_.discoveryPrefix + "/status";
  mosquitto_subscribe(client, nullptr, hub.c_str(), 1);
  bridge->PublishAgain();
}

// The keeper's loop sees the loss too, and says it.
void MqttBridge::Disconnected(mosquitto*, void* self, int) {
  auto* bridge = static_cast<MqttBridge*>(self);
  std::lock_guard lock(bridge->mutex_);
  bridge->connected_ = false;
  bridge->acknowledged_.notify_all();
}

void MqttBridge::Published(mosquitto*, void* self, int mid) {
  auto* bridge = static_cast<MqttBridge*>(self);
  std::lock_guard lock(bridge->mutex_);
  if (bridge->awaited_.erase(mid) != 0 && bridge->awaited_.empty()) {
    bridge->acknowledged_.notify_all();
  }
}

// "<base>/watch/<id>/reset" with RESET: the hub's button for a watch that gave up.
bool MqttBridge::ResetArrived(const std::string& topic, const std::string& payload) {
  const std::string start = settings_.baseTopic + "/watch/";
  if (!topic.starts_with(start) || !topic.ends_with("/reset")) return false;
  const std::string id = topic.substr(start.size(), topic.size() - start.size() - 6);
  std::string name;
  decltype(hooks_.reset) reset;
  {
    std::lock_guard lock(mutex_);
    const auto found = watchByTopicId_.find(id);
    if (found == watchByTopicId_.end() || ignoring_ || payload != "RESET") return true;
    name = found->second;
    reset = hooks_.reset;
  }
  if (reset) reset(name);
  return true;
}

void MqttBridge::Arrived(mosquitto*, void* self, const mosquitto_message* message) {
  auto* bridge = static_cast<MqttBridge*>(self);
  const std::string topic = message->topic;
  const std::string payload(static_cast<const char*>(message->payload),
                            static_cast<std::size_t>(std::max(message->payloadlen, 0)));
  // A hub that comes online (again) wants every discovery message and state; a retained
  // "online" is an old one, and the connect published everything already.
  if (topic == bridge->settings_.discoveryPrefix + "/status") {
    if (payload == "online" && !message->retain) bridge->PublishAgain();
    return;
  }
  if (message->retain) return;  // a command kept by the broker is stale by the time it comes
  if (bridge->ResetArrived(topic, payload)) return;
  const std::optional<CommandTopic> target = ParseCommandTopic(bridge->settings_.baseTopic, topic);
  if (!target) return;
  const std::string& id = target->id;
  const std::string& outlets = target->outlets;
  std::string name;
  decltype(bridge->hooks_.command) command;
  {
    std::lock_guard lock(bridge->mutex_);
    const auto found = bridge->byTopicId_.find(id);
    if (found == bridge->byTopicId_.end() || bridge->ignoring_) return;  // not ours
    name = found->second;
    command = bridge->hooks_.command;
  }
  if (!ValidOutlets(outlets)) {
    bridge->Refuse(name,
                   "There is no outlet \"" + Excerpt(outlets) + "\": outlets are 1 to 8, or all.");
    return;
  }
  if (command) command(name, outlets, payload);
}

}  // namespace zvk::serve
