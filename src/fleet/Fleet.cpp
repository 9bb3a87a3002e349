/*
 * Runs work on many controllers at once over one event loop and keeps an outcome for each member,
 * in the members' order. Connections come from entries of the controllers file, with the password
 * from the environment, a file or the secret store. A plain command runs independently on each
 * member, so one failure leaves the others going. A cycle over several controllers is planned on
 * all members first, then switches them off, pauses and switches them on; one member that cannot
 * be planned stops it before anything is switched.
 */
#include "fleet/Fleet.h"

#include <filesystem>
#include <memory>

#include "outlets/OutletUrls.h"
#include "settings/PasswordFile.h"

namespace zvk {
namespace {

std::string PasswordOf(const NamedController& c, SecretStore* secrets) {
  try {
    if (auto named = PasswordFromEnvOrFile(c.name, c.passwordEnv, c.passwordFile)) return *named;
  } catch (const std::invalid_argument& e) {
    throw Usage(e.what());
  }
  std::optional<std::string> stored;
  try {
    if (secrets != nullptr) stored = secrets->Lookup(kControllersSecretKey, c.name);
  } catch (const SecretStoreError&) {
    // said below
  }
  // A store that fails and a store without an entry end in the same message, which names the ways
  // out; an empty stored password counts as none.
  if (!stored || stored->empty()) {
    throw Usage("No password is kept for " + c.name + ": run 'zvk login " + c.name +
                "', or give password_env or password_file in the controllers file.");
  }
  return *stored;
}

// A member's step; a failure takes the member out of the running.
Task<void> Guarded(std::optional<ControlError>& failure, Task<void> step) {
  try {
    co_await step;
  } catch (const ControlError& e) {
    failure = e;
  } catch (const HttpError& e) {
    failure = FromHttpError(e);
  }
}

// Runs `step` for every member still in the running, as many at once as `atOnce` allows.
void Phase(Loop& loop, std::vector<FleetOutcome>& outcomes, std::size_t atOnce,
           const std::function<Task<void>(std::size_t)>& step) {
  std::vector<Task<void>> tasks;
  tasks.reserve(outcomes.size());
  // Each task writes through references into outcomes and whatever step refers to, so those must
  // stay in place until Run returns. Members that failed in an earlier phase get no task.
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    if (!outcomes[i].failure) tasks.push_back(Guarded(outcomes[i].failure, step(i)));
  }
  loop.Run(tasks, atOnce);
}

// The link lives only while its controller's command runs: a thousand controllers never hold
// a thousand links at once.
Task<void> RunMember(Loop& loop, const FleetMember& member, const MemberCommand& command,
                     std::optional<Result>& result) {
  AsyncLink link(loop);
  result = co_await command(link, member);
}

// The cycle's plan for one member: planned as "off" so that locked outlets are refused; every
// outlet asked for ends on.
Task<void> PlanCycle(AsyncLink& link, const FleetMember& member, std::chrono::milliseconds wait,
                     SwitchResult& result) {
  OutletSelection selection;
  try {
    selection = ParseOutletSelection(member.outlets);
  } catch (const std::invalid_argument& e) {
    throw Usage(e.what());
  }
  result.status = co_await ReadControllerStatus(link, member.connection);
  SwitchPlan& plan = result.plan;
  plan = PlanSwitch(result.status, OutletAction::Off, selection);
  plan.action = OutletAction::Cycle;
  // Both halves go by requested, not by targets, so what the off plan held in these three is
  // dropped; SwitchHalf adds the real paths as it goes.
  plan.already.clear();
  plan.targets.clear();
  plan.paths.clear();
  for (const int n : plan.requested) plan.targets[n] = true;
  result.wait = wait;
}

// One half of the cycle on one member: switched and read back. What goes wrong is kept, and
// keeps the member from neither half.
Task<void> SwitchHalf(AsyncLink& link, const FleetMember& member, bool on,
                      std::chrono::milliseconds wait, SwitchResult& r,
                      std::optional<ControlError>& failure) {
  SwitchPlan step;
  for (const int n : r.plan.requested) {
    step.targets[n] = on;
    step.paths.push_back(OutletPath(r.status.type, n, on));
    // The plan collects the paths of both halves in order: for outlets 1 and 2 it ends with off 1,
    // off 2, on 1, on 2.
    r.plan.paths.push_back(step.paths.back());
    r.sent.push_back({"GET", step.paths.back(), ""});
  }
  try {
    co_await SendPlan(link, member.connection, step);
    r.readBack = true;
    r.reached = co_await ReadBack(link, member.connection, step.targets, wait, r.status);
  } catch (const ControlError& e) {
    r.reached = false;
    failure = e;
  }
  // Not reached without an error means the wait ran out, unless an interruption may have ended it
  // early; that is reported for the whole cycle instead.
  if (!r.reached && !failure && !link.GetLoop().GetInterrupt().Requested()) {
    failure = ControlError(FailureKind::Controller,
                           OutletNaming(r.plan.requested) + " did not go " + (on ? "on" : "off") +
                               " within " + SecondsText(wait) +
                               (on ? "." : "; all members were switched back on."));
  }
}

bool AnyFailed(const std::vector<FleetOutcome>& outcomes) {
  for (const FleetOutcome& o : outcomes) {
    if (o.failure) return true;
  }
  return false;
}

}  // namespace

Connection ConnectionFor(const NamedController& controller, SecretStore* secrets,
                         std::chrono::milliseconds readTimeout) {
  Connection c;
  c.name = controller.name;
  try {
    c.address = ParseControllerAddress(controller.address);
  } catch (const AddressError& e) {
    throw Usage(controller.name + ": " + e.what());
  }
  // A port key wins over the address; where the entry came from the controllers file, the two were
  // already checked to agree.
  if (controller.port != 0) c.address.port = controller.port;
  c.user = controller.user;
  c.readTimeout = readTimeout;
  c.tls = {controller.caFile, controller.pin, controller.insecure};
  if (!c.tls.caFile.empty() && !std::filesystem::exists(c.tls.caFile)) {
    throw Usage(controller.name + ": there is no ca_file " + c.tls.caFile + ".");
  }
  // Looked up last, so a bad address or a missing ca_file is reported without asking the secret
  // store.
  c.password = PasswordOf(controller, secrets);
  return c;
}

std::optional<ControlError> FleetOutcome::Failure() const {
  if (failure) return failure;
  return result ? FailureOf(*result) : std::nullopt;
}

std::vector<FleetOutcome> RunOnEach(Loop& loop, const std::vector<FleetMember>& members,
                                    std::size_t atOnce, const MemberCommand& command) {
  std::vector<FleetOutcome> outcomes(members.size());
  for (std::size_t i = 0; i < members.size(); ++i) outcomes[i].name = members[i].name;
  Phase(loop, outcomes, atOnce,
        [&](std::size_t i) { return RunMember(loop, members[i], command, outcomes[i].result); });
  return outcomes;
}

CycleOutcome CycleTogether(Loop& loop, const std::vector<FleetMember>& members, std::size_t atOnce,
                           std::chrono::milliseconds wait, std::chrono::milliseconds pause) {
  const Interrupt& interrupt = loop.GetInterrupt();
  const std::size_t count = members.size();
  CycleOutcome cycle;
  std::vector<FleetOutcome>& outcomes = cycle.members;
  outcomes.resize(count);
  // One link per member lives through planning and both halves, where RunMember opens one per
  // command.
  std::vector<std::unique_ptr<AsyncLink>> links(count);
  std::vector<SwitchResult> results(count);
  for (std::size_t i = 0; i < count; ++i) {
    outcomes[i].name = members[i].name;
    links[i] = std::make_unique<AsyncLink>(loop);
  }

  // Every member planned before anything is switched: half a cycle keeps the server running.
  interrupt.Tolerate(0);
  Phase(loop, outcomes, atOnce,
        [&](std::size_t i) { return PlanCycle(*links[i], members[i], wait, results[i]); });
  if (AnyFailed(outcomes)) {
    for (FleetOutcome& o : outcomes) {
      // Members that planned well are marked as refused, so each outcome says why nothing
      // happened; one that failed keeps its own error.
      if (!o.failure) {
        o.failure = ControlError(FailureKind::Refused,
                                 "Not cycled: another controller of the cycle cannot take part.");
      }
    }
    if (interrupt.Requested()) {
      cycle.interruption =
          ControlError(FailureKind::Interrupted, interrupt.Sentence() + ": nothing was switched.");
    }
    return cycle;
  }

  // Runs every member, even one that failed in the off half: some of its outlets may have gone off
  // and need the on half. Phase would leave it out.
  const auto switchAll = [&](bool on, std::vector<std::optional<ControlError>>& failures) {
    std::vector<Task<void>> tasks;
    for (std::size_t i = 0; i < count; ++i) {
      tasks.push_back(SwitchHalf(*links[i], members[i], on, wait, results[i], failures[i]));
    }
    loop.Run(tasks, atOnce);
  };
  std::vector<std::optional<ControlError>> offFailures(count), onFailures(count);
  switchAll(false, offFailures);
  // The first interruption skips what is left of the off half and of the pause; only a second
  // keeps the members from coming back on.
  if (!interrupt.Requested()) loop.PauseOutsideTasks(pause);
  // Must be read before Tolerate(1), after which a first interruption no longer counts as a
  // request to stop.
  const bool cutShort = interrupt.Requested();
  interrupt.Tolerate(1);
  switchAll(true, onFailures);
  std::string mayBeOff;
  for (std::size_t i = 0; i < count; ++i) {
    const bool backOn = results[i].reached && !onFailures[i];
    // Requested now means a second interruption, so members not seen on again are listed as
    // possibly off.
    if (!backOn && interrupt.Requested()) {
      mayBeOff += (mayBeOff.empty() ? "" : ", ") + members[i].name + " " +
                  OutletNaming(results[i].plan.requested);
      onFailures[i] = ControlError(FailureKind::Interrupted,
                                   "Stopped before " + OutletNaming(results[i].plan.requested) +
                                       " were seen on again: they may be off.");
    }
    // A failure to come back on outweighs one in the off half. An off failure is kept even if the
    // outlets are on again, since that member may not have lost power; an off half that was merely
    // interrupted is dropped, as cycle.interruption covers it.
    const std::optional<ControlError>& failure =
        onFailures[i]
            ? onFailures[i]
            : (offFailures[i] && offFailures[i]->Kind() != FailureKind::Interrupted ? offFailures[i]
                                                                                    : std::nullopt);
    // Goes into the result, not into outcomes[i].failure, so the status and the requests sent are
    // kept with it.
    results[i].failure = failure;
    outcomes[i].result = results[i];
  }
  if (interrupt.Requested()) {
    cycle.interruption = ControlError(
        FailureKind::Interrupted, interrupt.Sentence() + ": stopped at once" +
                                      (mayBeOff.empty() ? "; every member had come back on."
                                                        : "; these may be off: " + mayBeOff + "."));
  } else if (cutShort) {
    cycle.interruption = ControlError(
        FailureKind::Interrupted,
        interrupt.Sentence() +
            " during the cycle: the rest of it was skipped and every member switched back on.");
  }
  return cycle;
}

}  // namespace zvk
