#include "cli/Commands.h"

#include <istream>
#include <ostream>

namespace zvk {
namespace {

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

}  // namespace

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

void ConfirmReset(const Invocation& invocation, const CliEnvironment& environment, std::istream& in,
                  std::ostream& err) {
  if (invocation.yes || invocation.dryRun) return;
  if (!environment.interactive) {
    throw ControlError(FailureKind::Usage,
                       "A reset changes the controller's settings: confirm it with --yes.");
  }
  const bool all = invocation.command == CommandName::ResetAll;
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

namespace {

Result Run(const Invocation& invocation, HttpClient& client, const Connection& connection,
           const CliEnvironment& environment, const ResetProgress& progress) {
  switch (invocation.command) {
    case CommandName::Status:
      return ReadControllerStatus(client, connection);
    case CommandName::Script:
      return RunScript(client, connection, invocation.line, invocation.dryRun);
    case CommandName::ResetNames:
    case CommandName::ResetAll:
      return RunReset(client, connection,
                      {invocation.command == CommandName::ResetAll, invocation.dryRun,
                       invocation.linkBaseAddress},
                      environment.sleep, progress, environment.interrupt);
    default: {
      const std::chrono::milliseconds wait = invocation.noWait
                                                 ? std::chrono::milliseconds(0)
                                                 : ParseSeconds("--wait", invocation.wait, true);
      return RunSwitch(client, connection,
                       {ActionOf(invocation.command), invocation.outlets, wait, invocation.dryRun},
                       environment.interrupt);
    }
  }
}

}  // namespace

Result RunCommand(const Invocation& invocation, HttpClient& client, const Connection& connection,
                  const CliEnvironment& environment, const ResetProgress& progress) {
  environment.interrupt.Watch(client);
  try {
    return Run(invocation, client, connection, environment, progress);
  } catch (const ControlError& e) {
    // A request cut short says no more than that; the command knows what it was waiting for.
    if (e.Kind() != FailureKind::Interrupted || std::string(e.what()).starts_with("Interrupted")) {
      throw;
    }
    throw ControlError(FailureKind::Interrupted,
                       environment.interrupt.Sentence() + " while waiting for the controller.");
  }
}

}  // namespace zvk
