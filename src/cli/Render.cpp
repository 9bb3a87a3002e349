// Every result of zvk, for a person and as JSON; the one place that decides what either reads.
#include "cli/Render.h"

#include <algorithm>
#include <iomanip>
#include <sstream>

#include "link/CodePage.h"
#include "status/ModelTable.h"

namespace zvk {
namespace {

using Json = nlohmann::ordered_json;
// Column width of an outlet's name in text output, counted in characters and including at least
// one space after the name.
constexpr std::size_t kNameColumn = 28;

// Joins several lambdas into one object whose call operator is overloaded, so std::visit picks the
// lambda by the type the Result holds. An alternative that no lambda accepts fails to compile.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Also the base of SwitchJson and ResetJson, which add their own keys to it. Outlets are numbered
// from 1, so index 0 becomes outlet 1.
Json StatusJson(const ControllerStatus& status) {
  Json outlets = Json::array();
  for (std::size_t i = 0; i < status.reading.outlets.size(); ++i) {
    const OutletStatus& o = status.reading.outlets[i];
    outlets.push_back(
        {{"outlet", i + 1}, {"name", Cp1252ToUtf8(o.name)}, {"on", o.on}, {"locked", o.locked}});
  }
  return {{"controller", Cp1252ToUtf8(status.reading.controllerName)},
          {"model", ModelLabel(status.type)},
          {"type", status.type},
          {"outlets", outlets}};
}

Json RequestJson(const Request& request) {
  Json json{{"method", request.method}, {"path", request.path}};
  // Any other method gets no "body" key at all, rather than an empty one.
  if (request.method == "POST") json["body"] = request.body;
  return json;
}

Json RequestsJson(const std::vector<Request>& requests) {
  Json list = Json::array();
  for (const Request& request : requests) list.push_back(RequestJson(request));
  return list;
}

// The "locked" set here is the plan's and sits at the top level; each entry of "outlets" has its
// own "locked" flag from the status.
Json SwitchJson(const SwitchResult& r) {
  Json json = StatusJson(r.status);
  json["action"] = ActionName(r.plan.action);
  json["requested"] = r.plan.requested;
  json["already"] = r.plan.already;
  json["sent"] = RequestsJson(r.sent);
  json["dryRun"] = r.dryRun;
  json["readBack"] = r.readBack;
  // Null when the status was not read back, so that a reader can tell "not checked" from a result.
  json["reached"] = r.readBack ? Json(r.reached) : Json(nullptr);
  json["locked"] = r.plan.locked;
  if (const std::string note = LockedNote(r); !note.empty()) json["note"] = note;
  return json;
}

Json ScriptJson(const ScriptResult& r) {
  // The single request is wrapped in a list, so "sent" has the same shape as in SwitchJson.
  return {
      {"script", {{"line", r.line}}}, {"sent", RequestsJson({r.request})}, {"dryRun", r.dryRun}};
}

Json ResetJson(const ResetResult& r) {
  Json json = StatusJson(r.status);
  // Only the controller, model and type are kept from the status; a reset reports its steps
  // instead of outlets.
  json.erase("outlets");
  json["reset"] = r.all ? "all" : "names";
  json["switchedOff"] = r.switchedOff ? RequestJson(*r.switchedOff) : Json(nullptr);
  Json steps = Json::array();
  for (const ResetStepOutcome& step : r.steps) {
    Json posts = Json::array();
    for (const PostOutcome& post : step.posts) {
      Json one = RequestJson(post.request);
      // A dry run posts nothing, so it gets no "ok". Otherwise an empty error text means that the
      // post succeeded.
      if (!r.dryRun) one["ok"] = post.error.empty();
      if (!post.error.empty()) one["error"] = post.error;
      posts.push_back(one);
    }
    steps.push_back({{"step", step.text}, {"posts", posts}});
  }
  json["steps"] = steps;
  json["dryRun"] = r.dryRun;
  json["failed"] = r.failed;
  return json;
}

std::string OutletLine(int outlet, const OutletStatus& o) {
  const std::string name = EscapeControls(Cp1252ToUtf8(o.name));
  std::ostringstream line;
  // The padding never drops below one space: a name of 5 characters gets 23, one of 40 gets 28 -
  // 27 = 1.
  line << std::setw(2) << outlet << "  " << name
       << std::string(kNameColumn - std::min(kNameColumn - 1, Utf8Length(name)), ' ');
  if (o.locked) {
    line << (o.on ? "on     locked" : "off    locked");
  } else {
    line << (o.on ? "on" : "off");
  }
  return line.str();
}

// The controller and model, then one line per outlet (only `outlets` when given).
std::vector<std::string> StatusLines(const ControllerStatus& status,
                                     const std::vector<int>& outlets = {}) {
  std::vector<std::string> lines;
  if (outlets.empty()) {
    const std::string controller = EscapeControls(Cp1252ToUtf8(status.reading.controllerName));
    lines.push_back((controller.empty() ? "(no name)" : controller) + ": " +
                    std::string(ModelLabel(status.type)));
  }
  // Goes by outlet number, not by the order of the list: 5, 2, 5 prints outlet 2 and then outlet
  // 5, once each. The reading must hold eight outlets.
  for (int n = 1; n <= 8; ++n) {
    if (outlets.empty() || std::find(outlets.begin(), outlets.end(), n) != outlets.end()) {
      lines.push_back(OutletLine(n, status.reading.outlets[static_cast<std::size_t>(n - 1)]));
    }
  }
  return lines;
}

std::vector<std::string> SwitchLines(const SwitchResult& r, const Connection& connection) {
  // No targets means that every requested outlet was already in the wanted state. This comes
  // before the dry run test, so a dry run says so too instead of printing nothing.
  if (r.plan.targets.empty()) {
    const bool many = r.plan.requested.size() != 1;
    return {OutletNaming(r.plan.requested) + (many ? " are" : " is") + " already " +
            (r.plan.action == OutletAction::On ? "on" : "off") + "."};
  }
  std::vector<std::string> lines;
  if (r.dryRun) {
    for (const Request& request : r.sent) {
      lines.push_back(request.method + " " + connection.Url(request.path, true));
    }
    return lines;
  }
  if (!r.readBack) {
    return {"Sent " + std::to_string(r.sent.size()) +
            (r.sent.size() == 1 ? " request." : " requests.")};
  }
  // Shows all requested outlets, including those that needed no request. Passing the list also
  // leaves out the heading with the controller's name.
  return StatusLines(r.status, r.plan.requested);
}

std::vector<std::string> ScriptLines(const ScriptResult& r, const Connection& connection) {
  if (r.dryRun) return {r.request.method + " " + connection.Url(r.request.path, false)};
  return {"Started the script at line " + r.line + "."};
}

std::vector<std::string> ResetLines(const ResetResult& r, const Connection& connection) {
  std::vector<std::string> lines;
  // Lists the requests in sending order, the one that switches outlets off first and then the
  // posts of each step with their bodies.
  if (r.dryRun) {
    if (r.switchedOff) {
      lines.push_back(r.switchedOff->method + " " + connection.Url(r.switchedOff->path, true));
    }
    for (const ResetStepOutcome& step : r.steps) {
      for (const PostOutcome& post : step.posts) {
        lines.push_back(post.request.method + " " + post.request.path + " " + post.request.body);
      }
    }
    return lines;
  }
  // With failed posts the list stays empty, so "Done." is not claimed.
  if (r.failed == 0) {
    lines.push_back(r.all ? "Done. The controller has its factory settings again, also for its "
                            "network, so it may now answer at another address."
                          : "Done.");
  }
  return lines;
}

}  // namespace

Json ToJson(const Result& result) {
  Json json = std::visit(Overloaded{[](const ControllerStatus& r) { return StatusJson(r); },
                                    [](const SwitchResult& r) { return SwitchJson(r); },
                                    [](const ScriptResult& r) { return ScriptJson(r); },
                                    [](const ResetResult& r) { return ResetJson(r); }},
                         result);
  // A failure is added beside the data of the result, so what was done before it stays readable.
  // ErrorDocument wraps its object in "error", and taking that key out again avoids nesting it
  // twice.
  if (const auto failure = FailureOf(result)) json["error"] = ErrorDocument(*failure)["error"];
  return json;
}

Json ErrorDocument(const ControlError& error) {
  return {{"error", {{"kind", KindName(error.Kind())}, {"message", error.what()}}}};
}

// The connection is needed only to print full URLs for dry runs; a plain status does without it.
std::vector<std::string> HumanLines(const Result& result, const Connection& connection) {
  return std::visit(Overloaded{[](const ControllerStatus& r) { return StatusLines(r); },
                               [&](const SwitchResult& r) { return SwitchLines(r, connection); },
                               [&](const ScriptResult& r) { return ScriptLines(r, connection); },
                               [&](const ResetResult& r) { return ResetLines(r, connection); }},
                    result);
}

// A certificate that does not check out is most often the controller's own, self-signed one: the
// line says how zvk is told to trust it.
std::string ErrorLine(const std::string& message) {
  std::string line = "zvk: " + EscapeControls(message);
  // Found by its wording, so this text has to stay the same as in the message of the failed check.
  if (message.find("failed the certificate check") != std::string::npos) {
    line +=
        " To trust the controller's own certificate, give it with --ca-file FILE (ca_file in the "
        "controllers file), or pin its public key with --pin sha256//BASE64 (pin).";
  }
  return line;
}

// The entry for one controller in a run over several. A result, when there is one, supplies the
// document, its own "error" included; the failure is written out only when there is no result.
// "ok" depends on the failure alone.
nlohmann::ordered_json NamedResultJson(const std::string& name, const std::optional<Result>& result,
                                       const std::optional<ControlError>& failure) {
  nlohmann::ordered_json json{{"controller", name}, {"ok", !failure}};
  if (result) {
    const nlohmann::ordered_json document = ToJson(*result);  // items() does not keep it alive
    for (const auto& [key, value] : document.items()) {
      // "controller" already holds the name passed in, so the name the controller gives itself
      // moves to "controllerName" instead of overwriting it.
      json[key == "controller" ? "controllerName" : key] = value;
    }
  } else if (failure) {
    json["error"] = ErrorDocument(*failure)["error"];
  }
  return json;
}

}  // namespace zvk
