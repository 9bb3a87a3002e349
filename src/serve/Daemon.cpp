#include "serve/Daemon.h"

#include <iostream>
#include <nlohmann/json.hpp>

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

// The watches, each with the outlets it cycles and how its probe reaches the device.
std::vector<WatchPlan> WatchesOf(const ControllersFile& file) {
  std::vector<WatchPlan> plans;
  for (const WatchSettings& w : file.watches) {
    const std::string what = "watch." + w.name;
    WatchPlan plan{w, {}, {}};
    try {
      plan.probe = watch::ParseProbe(w.probe);
    } catch (const std::invalid_argument& e) {
      throw DaemonError(what + ".probe: " + e.what());
    }
    std::optional<std::vector<Target>> targets;
    try {
      targets = OutletTargets(w.outlet, file);
    } catch (const std::invalid_argument& e) {
      throw DaemonError(what + ".outlet: " + e.what());
    }
    if (!targets || targets->empty()) {
      throw DaemonError(what + ".outlet: \"" + w.outlet +
                        "\" names no controller; write it as controller:outlets.");
    }
    plan.targets = std::move(*targets);
    plans.push_back(std::move(plan));
  }
  // A watch's topics live under "<base>/watch/": a controller of that name would share them.
  if (file.mqtt && !plans.empty() && file.Find("watch") != nullptr) {
    throw DaemonError(
        "A controller called \"watch\" would share its MQTT topics with the watches: rename it.");
  }
  return plans;
}

// What a controllers file asks of the engine, checked whole before any of it is taken.
Engine::Plan PlanOf(const std::filesystem::path& path, const ControllersFile& file) {
  Engine::Plan plan;
  plan.watched = WatchedOf(path, file);
  plan.auditFile = ChosenAuditFile("", file.auditLog);
  plan.watches = WatchesOf(file);
  plan.outageShare = file.serve.watchOutageShare;
  plan.stateFile = file.serve.stateFile.empty() ? DefaultStateFile(path)
                                                : std::filesystem::path(file.serve.stateFile);
  return plan;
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
      web_(std::make_unique<web::WebFace>(
          file_.serve, !file_.serve.tlsCert.empty(),
          [this](const std::string& controller, Station::Order order) {
            engine_->Carry(controller, std::move(order));
          },
          Say)),
      server_(Front(), ListenerLimits(file_.controllers.size()), CheckedServe(file_).tlsCert,
              file_.serve.tlsKey) {
  web_->Take(file_);
  Engine::Plan plan = PlanOf(path_, file_);
  const ListenAddress listen = ParseListenAddress(file_.serve.listen);
  try {
    server_.Start(listen.host, listen.port);
  } catch (const std::runtime_error& e) {
    throw DaemonError(e.what());
  }
  if (file_.mqtt) {
    // Who sent a command, the broker does not say: the account zvkd holds there.
    commandUser_ =
        "mqtt:" + (file_.mqtt->user.empty() ? "" : file_.mqtt->user + "@") + file_.mqtt->clientId;
  }
  engine_ = std::make_unique<Engine>(
      Engine::Hooks{[this](const ControllerReading& r) {
                      metrics_.Update(r);
                      web_->Update(r);
                      if (bridge_) bridge_->Publish(r);
                    },
                    [this](const std::string& name, const std::string& sentence) {
                      if (bridge_) bridge_->Refuse(name, sentence);
                    },
                    Watchdog::Hooks{[this](const WatchView& view) {
                                      metrics_.Update(view);
                                      if (bridge_) bridge_->PublishWatch(view);
                                    },
                                    [this](const WatchView& view, const std::string& event,
                                           const std::string& sentence) {
                                      if (bridge_) bridge_->WatchEvent(view, event, sentence);
                                    }}},
      file_.serve.interval, commandUser_);
  if (file_.mqtt) {
    try {
      bridge_ = std::make_unique<MqttBridge>(
          *file_.mqtt, MqttPassword(*file_.mqtt), kZvkVersion,
          MqttBridge::Hooks{[this](const std::string& name, const std::string& outlets,
                                   const std::string& payload) { Command(name, outlets, payload); },
                            [this] { engine_->Republish(); },
                            [this](const std::string& watch) {
                              engine_->ResetWatch(watch, commandUser_, [](const WatchAnswer&) {});
                            }});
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
  auth_.Stop();  // a password check that ends now must not reach an engine going away
  if (bridge_) bridge_->IgnoreCommands();
  engine_.reset();
  bridge_.reset();
}

void Daemon::Reload() {
  const ControllersFile file = LoadControllersFile(path_);
  Take(PlanOf(path_, file));
  web_->Take(file);
}

// The page's sign-in form, its script and its sessions need no Basic credentials: they are
// checked by the page itself. Everything else, and a page request that brings credentials (a
// script's), passes the listener's check first.
http::HttpServer::Responder Daemon::Front() {
  auto guarded =
      auth_.Guard([this](const http::Request& r, const std::shared_ptr<http::PendingReply>& reply) {
        Respond(r, reply);
      });
  return [this, guarded](const http::Request& r, const std::shared_ptr<http::PendingReply>& reply) {
    if (web::WebFace::Serves(r.Path()) && r.Header("Authorization").empty()) {
      return web_->Respond(r, reply, "");
    }
    guarded(r, reply);
  };
}

void Daemon::Take(Engine::Plan plan) {
  std::vector<std::string> names;
  for (const Watched& w : plan.watched) names.push_back(w.name);
  metrics_.Watch(names);
  if (bridge_) bridge_->Watch(names);
  std::vector<std::string> watches;
  std::map<std::string, std::string> devices;
  for (const WatchPlan& w : plan.watches) {
    watches.push_back(w.settings.name);
    devices[w.settings.name] = w.targets.front().controller;
  }
  metrics_.Watches(watches);
  if (bridge_) bridge_->Watches(devices);
  engine_->Watch(std::move(plan));
}

void Daemon::Respond(const http::Request& request,
                     const std::shared_ptr<http::PendingReply>& reply) {
  if (request.Path().starts_with("/watches")) return Watches(request, reply);
  if (web::WebFace::Serves(request.Path()))
    return web_->Respond(request, reply, BasicUser(request));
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
  reply->Send(Text(404,
                   "zvkd serves the fleet page at /, /metrics, /probe?target=NAME, /watches "
                   "and /-/healthy."));
}

// The guard let the request in: where the listener has users, its header names one of them.
std::string Daemon::BasicUser(const http::Request& request) const {
  if (file_.serve.basicAuth.empty()) return "";
  const auto credentials = http::ParseBasicAuthorization(request.Header("Authorization"));
  return credentials ? credentials->user : "";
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

// GET /watches: every watch as JSON. POST /watches/reset?name= and /watches/test?name=: a
// person's reset, and a probe that switches nothing, answered {"said": "..."}. A POST must carry
// the header zvk sends, so that a page in a browser that holds the listener's credentials cannot
// post one across sites.
void Daemon::Watches(const http::Request& request,
                     const std::shared_ptr<http::PendingReply>& reply) {
  const std::string path = request.Path();
  // What was done, as JSON escaped to ASCII: a watch's name may be any text, and a client that
  // takes UTF-8 text in the controllers' code page gets it whole.
  const auto send = [reply](const WatchAnswer& answer) {
    if (answer.status != 200) return reply->Send(Text(answer.status, answer.text));
    reply->Send({200,
                 "application/json",
                 {},
                 nlohmann::json{{"said", answer.text}}.dump(
                     -1, ' ', true, nlohmann::json::error_handler_t::replace) +
                     "\n"});
  };
  if (path == "/watches") {
    if (request.method != "GET" && request.method != "HEAD") {
      http::Reply refusal = Text(405, "/watches answers GET.");
      refusal.headers.emplace_back("Allow", "GET, HEAD");
      reply->Send(std::move(refusal));
      return;
    }
    engine_->WatchStatus([reply](std::string json) {
      reply->Send({200, "application/json", {}, std::move(json)});
    });
    return;
  }
  if (path != "/watches/reset" && path != "/watches/test") {
    reply->Send(
        Text(404, "zvkd serves /watches, /watches/reset?name=NAME and /watches/test?name=NAME."));
    return;
  }
  if (request.method != "POST") {
    http::Reply refusal = Text(405, path + " answers POST.");
    refusal.headers.emplace_back("Allow", "POST");
    reply->Send(std::move(refusal));
    return;
  }
  if (request.Header("X-Zvk-Request").empty()) {
    reply->Send(Text(
        403, "A request that changes a watch carries the header X-Zvk-Request, as zvk sends it."));
    return;
  }
  const std::string name = FormField(request.Query(), "name");
  if (name.empty()) {
    reply->Send(Text(400, "Name the watch: " + path + "?name=NAME."));
    return;
  }
  if (path == "/watches/test") {
    engine_->TestWatch(name, send);
    return;
  }
  const std::string user = BasicUser(request);
  engine_->ResetWatch(name, "http:" + (user.empty() ? "" : user + "@") + request.peer, send);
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
