#include "serve/Daemon.h"

#include <iostream>

#include "control/Failure.h"
#include "fleet/Fleet.h"
#include "fleet/Targets.h"
#include "link/CodePage.h"
#include "link/FormEncoding.h"
#include "outlets/OutletList.h"
#include "platform/Paths.h"
#include "serve/Listener.h"
#include "serve/Metrics.h"

namespace zvk::serve {

using std::chrono::milliseconds;

/// What a controllers file asks of the poller and the bridge, checked whole before any of it is
/// taken.
struct Daemon::Plan {
  std::vector<Watched> watched;
  std::map<std::string, std::string> commands;
  std::string auditLog;
};

namespace {

constexpr milliseconds kReadTimeout{10000};

http::Reply Text(int status, const std::string& text) {
  return {status, "text/plain; charset=utf-8", {}, text + "\n"};
}

// The readings and their commands: a mistake in any fails all of it, and so does a file that
// names no controller (the commented example the package installs).
std::vector<Watched> WatchedOf(const std::filesystem::path& path, const ControllersFile& file) {
  if (file.controllers.empty()) {
    throw DaemonError(PathText(path) +
                      " names no controller yet: add a [controller.NAME] table (the file's "
                      "comments show one), then start zvkd again.");
  }
  std::vector<Watched> watched;
  for (const NamedController& c : file.controllers) {
    try {
      watched.push_back({c.name, ConnectionFor(c, nullptr, kReadTimeout)});
    } catch (const ControlError& e) {
      throw DaemonError(c.name + ": " + e.what());
    }
  }
  return watched;
}

std::map<std::string, std::string> CommandsOf(const ControllersFile& file) {
  std::map<std::string, std::string> commands;
  if (!file.mqtt) return commands;
  for (const std::string& item : file.mqtt->commands) {
    std::optional<std::vector<Target>> targets;
    try {
      targets = OutletTargets(item, file);
    } catch (const std::invalid_argument& e) {
      throw DaemonError("mqtt.commands: " + std::string(e.what()));
    }
    if (!targets) {
      throw DaemonError("mqtt.commands: \"" + item +
                        "\" names no controller; write it as controller:outlets.");
    }
    for (const Target& t : *targets) {
      std::string& outlets = commands[t.controller];
      outlets += (outlets.empty() ? "" : ",") + (t.outlets.empty() ? "all" : t.outlets);
    }
  }
  return commands;
}

ServeSettings CheckedServe(const ControllersFile& file) {
  try {
    CheckListener(file.serve);
  } catch (const ListenerError& e) {
    throw DaemonError(e.what());
  }
  return file.serve;
}

}  // namespace

Daemon::Daemon(std::filesystem::path file)
    : path_(std::move(file)),
      file_(LoadControllersFile(path_)),
      server_([this](const http::Request& r) { return Answer(r); }, {}, CheckedServe(file_).tlsCert,
              file_.serve.tlsKey) {
  Plan plan{WatchedOf(path_, file_), CommandsOf(file_), file_.auditLog};
  const ListenAddress listen = ParseListenAddress(file_.serve.listen);
  try {
    server_.Start(listen.host, listen.port);
  } catch (const std::runtime_error& e) {
    throw DaemonError(e.what());
  }
  if (file_.mqtt) {
    try {
      bridge_ = std::make_unique<MqttBridge>(
          *file_.mqtt, MqttPassword(*file_.mqtt),
          [this](const ControllerReading& r, int outlet) { return MayCommand(r, outlet); },
          [this](const std::string& name, int outlet, const std::string& payload) {
            Command(name, outlet, payload);
          },
          readings_);
    } catch (const MqttError& e) {
      throw DaemonError(e.what());
    }
  }
  Take(std::move(plan));
}

// Everything that reads or switches stops first, so that nothing publishes after the bridge
// has told the broker that all is offline.
Daemon::~Daemon() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (Loop* probe : probes_) probe->Stop();
  }
  server_.Stop();
  switcher_.reset();
  poller_.reset();
  bridge_.reset();
}

void Daemon::Reload() {
  const ControllersFile file = LoadControllersFile(path_);
  Take(Plan{WatchedOf(path_, file), CommandsOf(file), file.auditLog});
}

void Daemon::Take(Plan plan) {
  std::vector<std::string> names;
  for (const Watched& w : plan.watched) names.push_back(w.name);
  poller_.reset();  // its reads under way end here
  readings_.Watch(names);
  if (bridge_) bridge_->Watch(names);
  std::vector<Watched> watched;
  {
    std::lock_guard lock(mutex_);
    watched_ = plan.watched;
    commands_ = std::move(plan.commands);
    auditLog_ = std::move(plan.auditLog);
  }
  poller_ = std::make_unique<Poller>(std::move(plan.watched), file_.serve.interval, readings_,
                                     [this](const ControllerReading& r) {
                                       if (bridge_) bridge_->Publish(r);
                                     });
}

http::Reply Daemon::Answer(const http::Request& request) {
  if (!Authorized(request.Header("Authorization"), file_.serve.basicAuth)) {
    http::Reply reply = Text(401, "Give the user and password of serve.basic_auth.");
    reply.headers.emplace_back("WWW-Authenticate", "Basic realm=\"zvkd\", charset=\"UTF-8\"");
    return reply;
  }
  if (request.method != "GET" && request.method != "HEAD") {
    http::Reply reply = Text(405, "zvkd answers GET only.");
    reply.headers.emplace_back("Allow", "GET, HEAD");
    return reply;
  }
  const std::string path = request.Path();
  if (path == "/metrics") {
    DaemonState state;
    if (bridge_) state.mqttConnected = bridge_->IsConnected();
    return {200, kMetricsContentType, {}, MetricsText(readings_.All()) + DaemonMetricsText(state)};
  }
  if (path == "/-/healthy") {
    return Text(200, "zvkd is healthy" + (bridge_ ? "; " + bridge_->Condition() : "."));
  }
  if (path == "/probe") {
    for (const auto& [key, value] : FormFields(request.Query())) {
      if (key == "target") return Probe(value);
    }
    return Text(400, "Name the controller to read: /probe?target=NAME.");
  }
  return Text(404, "zvkd serves /metrics, /probe?target=NAME and /-/healthy.");
}

// Read now, on a loop of the request's own: the answer holds that controller's metrics alone.
http::Reply Daemon::Probe(const std::string& name) {
  const std::optional<Watched> watched = WatchedNamed(name);
  std::optional<ControllerReading> last = readings_.Of(name);
  if (!watched || !last) {
    return Text(404, "No controller is called \"" + EscapeControls(name) + "\" in the file.");
  }
  Loop loop;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return {.none = true};
    probes_.insert(&loop);
  }
  AsyncLink link(loop);
  const ControllerReading reading = loop.RunOne(ReadController(link, watched->connection, *last));
  {
    std::lock_guard lock(mutex_);
    probes_.erase(&loop);
  }
  if (loop.Stopping()) return {.none = true};
  readings_.Store(reading);
  if (bridge_) bridge_->Publish(reading);
  const std::optional<ControllerReading> stored = readings_.Of(name);
  return {200, kMetricsContentType, {}, MetricsText({stored.value_or(reading)})};
}

std::optional<Watched> Daemon::WatchedNamed(const std::string& name) const {
  std::lock_guard lock(mutex_);
  for (const Watched& w : watched_) {
    if (w.name == name) return w;
  }
  return std::nullopt;
}

bool Daemon::MayCommand(const ControllerReading& reading, int outlet) const {
  std::lock_guard lock(mutex_);
  const auto found = commands_.find(reading.name);
  if (found == commands_.end()) return false;
  std::array<std::string, 8> names;
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = reading.outlets[i].name;
  try {
    const std::vector<int> allowed = ResolveOutlets(ParseOutletSelection(found->second), names);
    return std::find(allowed.begin(), allowed.end(), outlet) != allowed.end();
  } catch (const std::invalid_argument&) {
    return false;  // a name in commands that this controller's outlets no longer carry
  }
}

void Daemon::Command(const std::string& name, int outlet, const std::string& payload) {
  const std::optional<OutletAction> action = payload == "ON"    ? std::optional(OutletAction::On)
                                             : payload == "OFF" ? std::optional(OutletAction::Off)
                                             : payload == "CYCLE"
                                                 ? std::optional(OutletAction::Cycle)
                                                 : std::nullopt;
  if (!action) {
    bridge_->Refuse(name,
                    "\"" + EscapeControls(payload) + "\" is not a command: send ON, OFF or CYCLE.");
    return;
  }
  const std::optional<ControllerReading> reading = readings_.Of(name);
  if (!reading || !reading->up) {
    bridge_->Refuse(name, name + " has not answered its last read; nothing was switched.");
    return;
  }
  if (!MayCommand(*reading, outlet)) {
    bridge_->Refuse(name, "Outlet " + std::to_string(outlet) + " of " + name +
                              " may not be switched over MQTT: mqtt.commands does not name it.");
    return;
  }
  const std::optional<Watched> watched = WatchedNamed(name);
  std::string auditLog;
  {
    std::lock_guard lock(mutex_);
    auditLog = auditLog_;
  }
  if (!watched) return;
  SwitchRequest request;
  request.action = *action;
  request.outlets = std::to_string(outlet);
  request.firstReadBack = std::chrono::milliseconds(0);  // the hub shows the state as it comes
  const std::string actionName = ActionName(*action);
  switcher_->Switch(
      watched->connection, request,
      [this, name, outlet, actionName, auditLog](const std::optional<SwitchResult>& result,
                                                 const std::optional<ControlError>& thrown) {
        const std::optional<ControlError> failure = thrown ? thrown : result->failure;
        AuditRecord record;
        // Who sent the command, the broker does not say: the account zvkd holds there.
        record.user = "mqtt:" + (file_.mqtt->user.empty() ? "" : file_.mqtt->user + "@") +
                      file_.mqtt->clientId;
        record.controller = name;
        record.outlets = {outlet};
        record.action = actionName;
        record.outcome = AuditOutcome(failure);
        KeepRecord(AuditTrail("zvkd", ChosenAuditFile("", auditLog)), record, std::cerr, "zvkd: ");
        readings_.CountSwitch(name, actionName, failure ? KindName(failure->Kind()) : "ok");
        if (result) {
          std::optional<ControllerReading> now = readings_.Of(name);
          if (now) {
            for (std::size_t i = 0; i < now->outlets.size(); ++i) {
              now->outlets[i].on = result->status.reading.outlets[i].on;
              now->outlets[i].locked = result->status.reading.outlets[i].locked;
            }
            now->up = true;
            readings_.Store(*now, false);
            bridge_->Publish(*now);
          }
        }
        if (failure) bridge_->Refuse(name, failure->what());
      });
}

}  // namespace zvk::serve
