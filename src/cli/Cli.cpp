#include "cli/Cli.h"

#include <algorithm>
#include <istream>
#include <ostream>
#include <string>

#include "cli/Credentials.h"
#include "cli/Options.h"
#include "cli/Render.h"
#include "link/CodePage.h"
#include "link/CurlHttpClient.h"

namespace zvk {
namespace {

int ExitStatus(FailureKind kind) {
  switch (kind) {
    case FailureKind::Usage:
      return 2;
    case FailureKind::Refused:
      return 3;
    default:
      return 1;
  }
}

OutletAction ActionOf(CommandName command) {
  switch (command) {
    case CommandName::Off:
      return OutletAction::Off;
    case CommandName::Toggle:
      return OutletAction::Toggle;
    case CommandName::Cycle:
      return OutletAction::Cycle;
    default:
      return OutletAction::On;
  }
}

// Asks before a reset; refuses where nobody can answer.
void Confirm(bool all, const CliEnvironment& environment, std::istream& in, std::ostream& err) {
  if (!environment.interactive) {
    throw ControlError(FailureKind::Usage,
                       "A reset changes the controller's settings: confirm it with --yes.");
  }
  err << (all ? "Reset all settings to default? The outlets go off, the network settings go "
                "back to the factory's, and the controller may then answer at another address."
              : "Reset all outlet names and links to default?")
      << " [y/N] " << std::flush;
  std::string answer;
  std::getline(in, answer);
  if (answer != "y" && answer != "Y" && answer != "yes") {
    throw ControlError(FailureKind::Refused, "Nothing was reset.");
  }
}

// One line per request on standard error; the credentials never appear in a request record.
void LogRequests(HttpClient& client, std::ostream& err) {
  client.SetRequestLog([&err](const RequestRecord& r) {
    err << "zvk: " << r.method << " " << EscapeControls(r.url) << " -> ";
    if (r.failure.empty()) {
      err << r.status << ", " << r.bytes << " bytes";
    } else {
      err << (r.status != 0 ? std::to_string(r.status) + ", " : "")
          << "failed: " << EscapeControls(r.failure);
    }
    err << ", " << r.elapsed.count() << " ms\n";
  });
}

Result Run(const Invocation& invocation, HttpClient& client, const Connection& connection,
           const CliEnvironment& environment, std::istream& in, std::ostream& out,
           std::ostream& err) {
  switch (invocation.command) {
    case CommandName::Status:
      return ReadControllerStatus(client, connection);
    case CommandName::Script:
      return RunScript(client, connection, invocation.line, invocation.dryRun);
    case CommandName::ResetNames:
    case CommandName::ResetAll: {
      const bool all = invocation.command == CommandName::ResetAll;
      if (!invocation.yes && !invocation.dryRun) Confirm(all, environment, in, err);
      ResetProgress progress;
      if (!invocation.global.json) {
        progress.step = [&out](const std::string& text) { out << text << "\n" << std::flush; };
        progress.problem = [&err](const std::string& text) { err << EscapeControls(text) << "\n"; };
      }
      return RunReset(client, connection, {all, invocation.dryRun, invocation.linkBaseAddress},
                      environment.sleep, progress);
    }
    default: {
      const double wait = invocation.noWait ? 0 : ParseSeconds("--wait", invocation.wait, true);
      return RunSwitch(
          client, connection,
          {ActionOf(invocation.command), invocation.outlets,
           std::chrono::milliseconds(static_cast<long long>(wait * 1000)), invocation.dryRun});
    }
  }
}

}  // namespace

int RunCli(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out,
           std::ostream& err, const CliEnvironment& environment) {
  // Known before the arguments are read, so a usage error is a JSON document too.
  const bool json = std::find(arguments.begin(), arguments.end(), "--json") != arguments.end();
  try {
    const auto invocation = ParseInvocation(arguments, out);
    if (!invocation) return 0;
    const Connection connection = ResolveConnection(invocation->global, in, environment, err);
    CurlHttpClient client;
    if (invocation->global.verbose) LogRequests(client, err);
    const Result result = Run(*invocation, client, connection, environment, in, out, err);
    if (json) {
      out << ToJson(result).dump() << "\n";
    } else {
      for (const std::string& line : HumanLines(result, connection)) out << line << "\n";
    }
    const auto failure = FailureOf(result);
    if (!failure) return 0;
    if (!json) err << ErrorLine(failure->what()) << "\n";
    return ExitStatus(failure->Kind());
  } catch (const ControlError& e) {
    if (json) {
      out << ErrorDocument(e).dump() << "\n";
    } else {
      err << ErrorLine(e.what()) << "\n";
    }
    return ExitStatus(e.Kind());
  } catch (const HttpError& e) {
    const ControlError failure = FromHttpError(e);
    if (json) {
      out << ErrorDocument(failure).dump() << "\n";
    } else {
      err << ErrorLine(failure.what()) << "\n";
    }
    return ExitStatus(failure.Kind());
  }
}

}  // namespace zvk
