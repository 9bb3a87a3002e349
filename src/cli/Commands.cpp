/*
 * Turns a parsed invocation into work on one controller, and into the audit record and exit status
 * that go with it. RunCommand is the coroutine both the single and the fleet path start; it hands
 * over to Run, which picks status, script, reset or switch, and it rewords a bare interruption.
 * ChangesController decides whether CommandRecord is needed at all, and ConfirmReset has to be
 * called before RunCommand, which asks nothing itself.
 */
#include "cli/Commands.h"

#include <istream>
#include <ostream>

#include "link/CodePage.h"

namespace zvk {
namespace {

// Anything not listed counts as On. CommandRecord and Run call this from their default branches,
// so a new command needs its own case in both, or it would switch outlets on.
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

// The callers open and write the audit trail only when this is true, so a new command that changes
// a controller has to be listed here to leave a record.
bool ChangesController(const Invocation& invocation) {
  switch (invocation.command) {
    case CommandName::On:
    case CommandName::Off:
    case CommandName::Toggle:
    case CommandName::Cycle:
    case CommandName::Script:
    case CommandName::ResetNames:
    case CommandName::ResetAll:
      return !invocation.dryRun;
    default:
      return false;
  }
}

AuditRecord CommandRecord(const Invocation& invocation, const std::string& controller,
                          const Result* result, const std::optional<ControlError>& failure) {
  AuditRecord record;
  record.controller = controller;
  switch (invocation.command) {
    case CommandName::Script:
      record.action = "script " + invocation.line;
      break;
    case CommandName::ResetNames:
      record.action = "reset-names";
      break;
    case CommandName::ResetAll:
      record.action = "reset-all";
      break;
    default:
      record.action = ActionName(ActionOf(invocation.command));
  }
  // `result` is null when the command threw; then, as for scripts and resets, the record's outlets
  // stay unset.
  if (const auto* switched = result ? std::get_if<SwitchResult>(result) : nullptr) {
    record.outlets = switched->plan.requested;
  }
  // A thrown failure goes before one carried inside the result; with neither, `why` is empty and
  // the outcome counts as a success.
  const std::optional<ControlError> why =
      failure ? failure : (result ? FailureOf(*result) : std::nullopt);
  record.outcome = AuditOutcome(why);
  return record;
}

// RunFleet keeps the highest of these numbers over its members, so their order matters: a refusal
// (3) outranks a network failure (1). An interruption falls under the default, 1.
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
  // Stands before the check for a person, so a script can reset with --yes and a dry run needs no
  // answer.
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
  // At the end of input `answer` stays empty, which refuses. The comparison is exact, so "Yes"
  // refuses too.
  std::getline(in, answer);
  if (answer != "y" && answer != "Y" && answer != "yes") {
    throw ControlError(FailureKind::Refused, "Nothing was reset.");
  }
}

namespace {

Task<Result> Run(const Invocation& invocation, AsyncLink& link, const Connection& connection,
                 const ResetProgress& progress) {
  switch (invocation.command) {
    case CommandName::Status:
      co_return co_await ReadControllerStatus(link, connection);
    case CommandName::Script:
      co_return co_await RunScript(link, connection, invocation.line, invocation.dryRun);
    case CommandName::ResetNames:
    case CommandName::ResetAll: {
      const ResetRequest request{invocation.command == CommandName::ResetAll, invocation.dryRun,
                                 invocation.linkBaseAddress};
      co_return co_await RunReset(link, connection, request, progress);
    }
    default: {
      // With --no-wait the text of --wait is not parsed at all.
      const std::chrono::milliseconds wait = invocation.noWait
                                                 ? std::chrono::milliseconds(0)
                                                 : ParseSeconds("--wait", invocation.wait, true);
      const SwitchRequest request{ActionOf(invocation.command), invocation.outlets, wait,
                                  invocation.dryRun};
      co_return co_await RunSwitch(link, connection, request);
    }
  }
}

}  // namespace

// `invocation` and `progress` are taken by value so that they live in the coroutine's frame: the
// fleet passes locals that are gone once the task is returned. The link, connection and
// environment are only referred to and must outlive the task.
Task<Result> RunCommand(Invocation invocation, AsyncLink& link, const Connection& connection,
                        const CliEnvironment& environment, ResetProgress progress) {
  try {
    co_return co_await Run(invocation, link, connection, progress);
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
