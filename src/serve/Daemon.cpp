#include "serve/Daemon.h"

#include <iostream>

#include "ZvkVersion.h"
#include "control/Failure.h"
#include "fleet/Fleet.h"
#include "fleet/Targets.h"
#include "link/CodePage.h"
#include "link/FormEncoding.h"
#include "outlets/OutletList.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "serve/Listener.h"
#include "serve/Log.h"
#include "serve/Metrics.h"

namespace zvk::serve {

using std::chrono::milliseconds;

/// What a controllers file asks of the engine, checked whole before any of it is taken.
struct Daemon::Plan {
  std::vector<Watched> watched;
  std::filesystem::path auditFile;
};

namespace {

constexpr milliseconds kReadTimeout{10000};

http::Reply Text(int status, const std::string& text) {
  return {status, "text/plain; charset=utf-8", {}, text + "\n"};
}

// Controller -> the outlets mqtt.commands lets MQTT switch on it.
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

// The readings and their commands: a mistake in any fails all of it, and so does a file that
// names no controller (the commented example the package installs).
std::vector<Watched> WatchedOf(const std::filesystem::path& path, const ControllersFile& file) {
  if (file.controllers.empty()) {
    throw DaemonError(PathText(path) +
                      " names no controller yet: add a [controller.NAME] table (the file's "
                      "comments show one), then start zvkd again.");
  }
  const std::map<std::string, std::string> commands = CommandsOf(file);
  std::vector<Watched> watched;
  for (const NamedController& c : file.controllers) {
    const auto allowed = commands.find(c.name);
    try {
      watched.push_back({c.name, ConnectionFor(c, nullptr, kReadTimeout),
                         allowed == commands.end() ? "" : allowed->second});
    } catch (const ControlError& e) {
      throw DaemonError(c.name + ": " + e.what());
    }
  }
  return watched;
}

ServeSettings CheckedServe(const ControllersFile& file) {
  try {
    CheckListener(file.serve);
  } catch (const ListenerError& e) {
    throw DaemonError(e.what());
  }
  return file.serve;
}

// What the listener's clients may hold: of the open files the process may have, the controllers'
// reads and a reserve come first, then half of the rest, 1,024 connections at most. A flood of
// clients then meets the connection limit, never the limit of open files, and reads go on.
http::ServerLimits ListenerLimits(std::size_t controllers) {
  const std::size_t files = RaiseOpenFileLimit();
  const std::size_t reserve = std::min<std::size_t>(controllers, 4096) + 64;
  http::ServerLimits limits;
  limits.workers = 8;  // replies that wait (probes) hold none, and password checks have their own
  limits.maxConnections =
      std::clamp<std::size_t>(files > reserve ? (files - reserve) / 2 : 0, 16, 1024);
  return limits;
}

// How long a probe may take: the scraper's time-out less half a second for the answer to
// travel, or the controllers' own read time-out where the scraper gives none.
std::chrono::milliseconds ProbeBudget(const std::string& header) {
  double seconds = 0;
  try {
    std::size_t used = 0;
    seconds = header.empty() ? 0 : std::stod(header, &used);
    if (used != header.size()) seconds = 0;
  } catch (const std::exception&) {
    seconds = 0;
  }
  if (!(seconds > 0)) return kReadTimeout;
  seconds = std::min(seconds > 1 ? seconds - 0.5 : seconds / 2, 600.0);
  return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

}  // namespace

Daemon::Daemon(std::filesystem::path file)
    : path_(std::move(file)),
      file_(LoadControllersFile(path_)),
      auth_(file_.serve.basicAuth, Say),
      server_(auth_.Guard(
                  [this](const http::Request& r, const std::shared_ptr<http::PendingReply>& reply) {
                    Respond(r, reply);
                  }),
              ListenerLimits(file_.controllers.size()), CheckedServe(file_).tlsCert,
              file_.serve.tlsKey) {
  Plan plan{WatchedOf(path_, file_), ChosenAuditFile("", file_.auditLog)};
  const ListenAddress listen = ParseListenAddress(file_.serve.listen);
  try {
    server_.Start(listen.host, listen.port);
  } catch (const std::runtime_error& e) {
    throw DaemonError(e.what());
  }
  std::string commandUser;
  if (file_.mqtt) {
    // Who sent a command, the broker does not say: the account zvkd holds there.
    commandUser =
        "mqtt:" + (file_.mqtt->user.empty() ? "" : file_.mqtt->user + "@") + file_.mqtt->clientId;
  }
  engine_ = std::make_unique<Engine>(
      Engine::Hooks{[this](const ControllerReading& r) {
                      metrics_.Update(r);
                      if (bridge_) bridge_->Publish(r);
                    },
                    [this](const std::string& name, const std::string& sentence) {
                      if (bridge_) bridge_->Refuse(name, sentence);
                    }},
      file_.serve.interval, commandUser);
  if (file_.mqtt) {
    try {
      bridge_ = std::make_unique<MqttBridge>(
          *file_.mqtt, MqttPassword(*file_.mqtt), kZvkVersion,
          MqttBridge::Hooks{[this](const std::string& name, const std::string& outlets,
                                   const std::string& payload) { Command(name, outlets, payload); },
                            [this] { engine_->Republish(); }});
    } catch (const MqttError& e) {
      throw DaemonError(e.what());
    }
  }
  Take(std::move(plan));
}

// Nothing new comes in; the engine stops, recording a switch under way as interrupted and
// publishing its end; then the broker hears that everything is offline.
Daemon::~Daemon() {
  server_.Stop();
  if (bridge_) bridge_->IgnoreCommands();
  engine_.reset();
  bridge_.reset();
}

void Daemon::Reload() {
  const ControllersFile file = LoadControllersFile(path_);
  Take(Plan{WatchedOf(path_, file), ChosenAuditFile("", file.auditLog)});
}

void Daemon::Take(Plan plan) {
  std::vector<std::string> names;
  for (const Watched& w : plan.watched) names.push_back(w.name);
  metrics_.Watch(names);
  if (bridge_) bridge_->Watch(names);
  engine_->Watch(std::move(plan.watched), std::move(plan.auditFile));
}

void Daemon::Respond(const http::Request& request,
                     const std::shared_ptr<http::PendingReply>& reply) {
  if (request.method != "GET" && request.method != "HEAD") {
    http::Reply refusal = Text(405, "zvkd answers GET only.");
    refusal.headers.emplace_back("Allow", "GET, HEAD");
    reply->Send(std::move(refusal));
    return;
  }
  const std::string path = request.Path();
  if (path == "/metrics") {
    DaemonState state{kZvkVersion, std::nullopt};
    if (bridge_) state.mqttConnected = bridge_->IsConnected();
    reply->Send({200, kMetricsContentType, {}, metrics_.Text() + DaemonMetricsText(state)});
    return;
  }
  if (path == "/-/healthy") {
    reply->Send(Text(200, "zvkd is healthy" + (bridge_ ? "; " + bridge_->Condition() : ".")));
    return;
  }
  if (path == "/probe") {
    for (const auto& [key, value] : FormFields(request.Query())) {
      if (key == "target") return Probe(request, value, reply);
    }
    reply->Send(Text(400, "Name the controller to read: /probe?target=NAME."));
    return;
  }
  reply->Send(Text(404, "zvkd serves /metrics, /probe?target=NAME and /-/healthy."));
}

// Read now, within the scraper's time: the answer holds that controller's metrics alone. The
// reply waits on the engine, holding no worker, and a scraper that leaves calls its wait off.
void Daemon::Probe(const http::Request& request, const std::string& name,
                   const std::shared_ptr<http::PendingReply>& reply) {
  const std::uint64_t id = nextProbe_++;
  const auto deadline = std::chrono::steady_clock::now() +
                        ProbeBudget(request.Header("X-Prometheus-Scrape-Timeout-Seconds"));
  reply->WhenClientLeaves([this, id] { engine_->Forget(id); });
  engine_->Probe(id, name, deadline, [reply](ProbeAnswer answer) {
    reply->Send({answer.status,
                 answer.status == 200 ? kMetricsContentType : "text/plain; charset=utf-8",
                 {},
                 std::move(answer.text)});
  });
}

void Daemon::Command(const std::string& name, const std::string& outlets,
                     const std::string& payload) {
  const std::optional<OutletAction> action = ParseCommandPayload(payload);
  if (!action) {
    bridge_->Refuse(name, "\"" + Excerpt(payload) + "\" is not a command: send ON, OFF or CYCLE.");
    return;
  }
  engine_->Switch(name, outlets, *action);
}

}  // namespace zvk::serve
