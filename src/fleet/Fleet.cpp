#include "fleet/Fleet.h"

#include <cstdlib>
#include <memory>

#include "fleet/FanOut.h"
#include "link/CurlHttpClient.h"
#include "outlets/OutletUrls.h"
#include "settings/PasswordFile.h"

namespace zvk {
namespace {

std::string PasswordOf(const NamedController& c, SecretStore* secrets) {
  if (!c.passwordEnv.empty()) {
    const char* value = std::getenv(c.passwordEnv.c_str());
    if (value == nullptr || *value == '\0') {
      throw Usage("The password of " + c.name + " is to come from $" + c.passwordEnv +
                  ", which is not set.");
    }
    return value;
  }
  if (!c.passwordFile.empty()) {
    try {
      return ReadPasswordFile(c.passwordFile);
    } catch (const std::invalid_argument& e) {
      throw Usage(e.what());
    }
  }
  std::optional<std::string> stored;
  try {
    if (secrets != nullptr) stored = secrets->Lookup(kControllersSecretKey, c.name);
  } catch (const SecretStoreError&) {
    // said below
  }
  if (!stored || stored->empty()) {
    throw Usage("No password is kept for " + c.name + ": run 'zvk login " + c.name +
                "', or give password_env or password_file in the controllers file.");
  }
  return *stored;
}

// Runs `step` for every member still in the running, in parallel; a failure takes the member
// out of the running.
void Phase(std::vector<FleetOutcome>& outcomes, std::size_t parallel,
           const std::function<void(std::size_t)>& step) {
  ForEachInParallel(outcomes.size(), parallel, [&](std::size_t i) {
    if (outcomes[i].failure) return;
    try {
      step(i);
    } catch (const ControlError& e) {
      outcomes[i].failure = e;
    } catch (const HttpError& e) {
      outcomes[i].failure = FromHttpError(e);
    }
  });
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
  try {
    c.address = ParseControllerAddress(controller.address);
  } catch (const AddressError& e) {
    throw Usage(controller.name + ": " + e.what());
  }
  if (controller.port != 0) c.address.port = controller.port;
  c.user = controller.user;
  c.readTimeout = readTimeout;
  c.tls = {controller.caFile, controller.pin, controller.insecure};
  c.password = PasswordOf(controller, secrets);
  return c;
}

std::optional<ControlError> FleetOutcome::Failure() const {
  if (failure) return failure;
  return result ? FailureOf(*result) : std::nullopt;
}

std::vector<FleetOutcome> RunOnEach(const std::vector<FleetMember>& members, std::size_t parallel,
                                    const MemberCommand& command) {
  std::vector<FleetOutcome> outcomes(members.size());
  for (std::size_t i = 0; i < members.size(); ++i) outcomes[i].name = members[i].name;
  Phase(outcomes, parallel, [&](std::size_t i) {
    CurlHttpClient client;
    outcomes[i].result = command(client, members[i]);
  });
  return outcomes;
}

std::vector<FleetOutcome> CycleTogether(const std::vector<FleetMember>& members,
                                        std::size_t parallel, std::chrono::milliseconds wait,
                                        std::chrono::milliseconds pause, const Sleep& sleep) {
  const std::size_t count = members.size();
  std::vector<FleetOutcome> outcomes(count);
  std::vector<std::unique_ptr<CurlHttpClient>> clients(count);
  std::vector<SwitchResult> results(count);
  for (std::size_t i = 0; i < count; ++i) {
    outcomes[i].name = members[i].name;
    clients[i] = std::make_unique<CurlHttpClient>();
  }

  // Every member planned before anything is switched: half a cycle keeps the server running.
  Phase(outcomes, parallel, [&](std::size_t i) {
    OutletSelection selection;
    try {
      selection = ParseOutletSelection(members[i].outlets);
    } catch (const std::invalid_argument& e) {
      throw Usage(e.what());
    }
    results[i].status = ReadControllerStatus(*clients[i], members[i].connection);
    // Planned as "off" so that locked outlets are refused; every outlet asked for ends on.
    SwitchPlan& plan = results[i].plan;
    plan = PlanSwitch(results[i].status, OutletAction::Off, selection);
    plan.action = OutletAction::Cycle;
    plan.already.clear();
    plan.targets.clear();
    plan.paths.clear();
    for (const int n : plan.requested) plan.targets[n] = true;
    results[i].wait = wait;
  });
  if (AnyFailed(outcomes)) {
    for (FleetOutcome& o : outcomes) {
      if (!o.failure) {
        o.failure = ControlError(FailureKind::Refused,
                                 "Not cycled: another controller of the cycle cannot take part.");
      }
    }
    return outcomes;
  }

  const auto switchAll = [&](bool on) {
    Phase(outcomes, parallel, [&](std::size_t i) {
      SwitchResult& r = results[i];
      SwitchPlan step;
      for (const int n : r.plan.requested) {
        step.targets[n] = on;
        step.paths.push_back(OutletPath(r.status.type, n, on));
        r.plan.paths.push_back(step.paths.back());
        r.sent.push_back({"GET", step.paths.back(), ""});
      }
      SendPlan(*clients[i], members[i].connection, step);
      r.readBack = true;
      r.reached = ReadBack(*clients[i], members[i].connection, step.targets, wait, r.status);
      if (!r.reached && !r.failure) {
        r.failure = ControlError(FailureKind::Controller,
                                 OutletNaming(r.plan.requested) + " did not go " +
                                     (on ? "on" : "off") + " within " + SecondsText(wait) +
                                     (on ? "." : "; all members were switched back on."));
      }
    });
  };
  switchAll(false);
  sleep(pause);
  switchAll(true);
  for (std::size_t i = 0; i < count; ++i) {
    if (!outcomes[i].failure) outcomes[i].result = results[i];
  }
  return outcomes;
}

}  // namespace zvk
