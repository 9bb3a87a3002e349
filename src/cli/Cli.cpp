/*
 * Parses the arguments and sends the command down one of several paths: commands on the
 * controllers file, watch commands, a fleet when FleetMembers finds one, and otherwise RunSingle
 * for one controller. RunSingle settles address and password, asks about a reset, opens the audit
 * trail, drives the command's coroutine on a loop, and keeps the record before it prints any
 * result. A ControlError or HttpError thrown on these paths comes back to RunCli, where Failed
 * prints it and turns its kind into the exit status.
 */
#include "cli/Cli.h"

#include <algorithm>
#include <istream>
#include <ostream>
#include <sstream>
#include <string>

#include "cli/Commands.h"
#include "cli/Credentials.h"
#include "cli/Fleet.h"
#include "cli/Options.h"
#include "cli/Render.h"
#include "cli/Watch.h"
#include "link/AsyncLink.h"
#include "link/CodePage.h"

namespace zvk {
namespace {

// One line per request on standard error; the credentials never appear in a request record.
void LogRequests(AsyncLink& link, std::ostream& err) {
  // The callback holds `err` by reference, so the stream has to outlive the link's use of it.
  link.SetRequestLog([&err](const RequestRecord& r) {
    err << "zvk: " << r.method << " " << EscapeControls(r.url) << " -> ";
    if (r.failure.empty()) {
      err << r.status << ", " << r.bytes << " bytes";
    } else {
      // A status of 0 is left out: a failure "x" prints as "failed: x", but as "500, failed: x" if
      // a status of 500 had come first.
      err << (r.status != 0 ? std::to_string(r.status) + ", " : "")
          << "failed: " << EscapeControls(r.failure);
    }
    err << ", " << r.elapsed.count() << " ms\n";
  });
}

ResetProgress PrintedProgress(bool json, std::ostream& out, std::ostream& err) {
  ResetProgress progress;
  // Both callbacks stay empty here, so no progress text mixes with the one JSON document on `out`.
  if (json) return progress;
  progress.step = [&out](const std::string& text) { out << text << "\n" << std::flush; };
  progress.problem = [&err](const std::string& text) { err << EscapeControls(text) << "\n"; };
  return progress;
}

// One controller, as zvk has always worked.
int RunSingle(const Invocation& invocation, const CliEnvironment& environment, std::istream& in,
              std::ostream& out, std::ostream& err) {
  const bool json = invocation.global.json;
  // Comes before the confirmation, so a missing password or bad address ends the run before anyone
  // is asked. Where both are read from `in`, the password line is also taken first and the answer
  // after it.
  const Connection connection = ResolveConnection(invocation.global, in, environment, err);
  if (invocation.command == CommandName::ResetNames ||
      invocation.command == CommandName::ResetAll) {
    ConfirmReset(invocation, environment, in, err);
  }
  environment.interrupt.Catch();
  Loop loop(environment.interrupt, environment.pause);
  AsyncLink link(loop);
  if (invocation.global.verbose) LogRequests(link, err);
  const AuditTrail audit("zvk", ChosenAuditFile(invocation.global.auditLog, ""));
  // Stands before the loop runs: if this throws, no request has gone out yet.
  if (ChangesController(invocation)) OpenBeforeChanging(audit);
  const std::string controller = connection.address.BaseUrl(connection.address.PortOrDefault());
  std::optional<Result> result;
  try {
    result = loop.RunOne(
        RunCommand(invocation, link, connection, environment, PrintedProgress(json, out, err)));
  } catch (const ControlError& e) {
    // A command that threw has no Result, so the record is made from the error alone. The error
    // then goes on to RunCli, whose exit status for it is nonzero whether or not the record was
    // kept.
    if (ChangesController(invocation)) {
      KeepRecord(audit, CommandRecord(invocation, controller, nullptr, e), err, "zvk: ");
    }
    throw;
  }
  // Kept before anything says the action went well.
  const std::string missing =
      ChangesController(invocation)
          ? KeepRecord(audit, CommandRecord(invocation, controller, &*result, {}), err, "zvk: ")
          : "";
  const bool kept = missing.empty();
  if (json) {
    nlohmann::ordered_json document = ToJson(*result);
    if (!kept) document["auditRecordMissing"] = missing;
    out << document.dump() << "\n";
  } else {
    for (const std::string& line : HumanLines(*result, connection)) out << line << "\n";
  }
  // A command can also return normally with a failure inside its result; that one ends here, not
  // in the catch above.
  const auto failure = FailureOf(*result);
  // "all" left locked outlets as they are: said, and a refusal of those.
  const auto* switched = std::get_if<SwitchResult>(&*result);
  const std::string note = switched != nullptr ? LockedNote(*switched) : "";
  if (!note.empty() && !json) err << ErrorLine(note) << "\n";
  // Without a failure, a missing record gives 1 even if outlets were locked, locked outlets alone
  // give 3, and neither gives 0. A failure in the result goes before both and sets the status by
  // its kind.
  if (!failure) return !kept ? 1 : note.empty() ? 0 : ExitStatus(FailureKind::Refused);
  if (!json) err << ErrorLine(failure->what()) << "\n";
  return ExitStatus(failure->Kind());
}

int Failed(const ControlError& e, bool json, std::ostream& out, std::ostream& err) {
  if (json) {
    out << ErrorDocument(e).dump() << "\n";
  } else {
    err << ErrorLine(e.what()) << "\n";
    // The lines that show where, each escaped on its own.
    std::istringstream detail(e.Detail());
    for (std::string line; std::getline(detail, line);) err << EscapeControls(line) << "\n";
  }
  return ExitStatus(e.Kind());
}

}  // namespace

int RunCli(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out,
           std::ostream& err, const CliEnvironment& environment) {
  // Known before the arguments are read, so a usage error is a JSON document too.
  const bool json = std::find(arguments.begin(), arguments.end(), "--json") != arguments.end();
  try {
    const auto invocation = ParseInvocation(arguments, out);
    if (!invocation) return 0;
    switch (invocation->command) {
      case CommandName::Controllers:
      case CommandName::Login:
      case CommandName::Logout:
        return RunFileCommand(*invocation, environment, in, out);
      case CommandName::WatchStatus:
      case CommandName::WatchTest:
      case CommandName::WatchReset:
        return RunWatchCommand(*invocation, environment, out, err);
      default:
        break;
    }
    // Tried before the single controller because the outlet argument may itself name controllers;
    // an empty optional means it did not, and RunSingle takes over.
    if (const auto fleet = FleetMembers(*invocation, environment)) {
      return RunFleet(*invocation, *fleet, environment, in, out, err);
    }
    return RunSingle(*invocation, environment, in, out, err);
  } catch (const ControlError& e) {
    return Failed(e, json, out, err);
  } catch (const HttpError& e) {  // the network library could not even start
    return Failed(FromHttpError(e), json, out, err);
  }
}

}  // namespace zvk
