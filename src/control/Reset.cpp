#include "control/Reset.h"

#include <span>

#include "defaults/DefaultForms.h"
#include "link/FormEncoding.h"
#include "outlets/OutletUrls.h"
#include "status/ModelTable.h"

namespace zvk {
namespace {

constexpr ResetAllStep kNamesSteps[] = {{ResetStep::OutletNames, "Resetting Outlet Names"},
                                        {ResetStep::Links, "Resetting Links"}};

void RefuseUnlessOffered(bool all, int controllerType) {
  const auto command = all ? ModelCommand::ResetAll : ModelCommand::ResetNames;
  if (const std::string why = WhyNotOffered(command, controllerType); !why.empty()) {
    throw ControlError(FailureKind::Refused, why);
  }
}

PostOutcome Post(HttpClient& client, const Connection& connection, const FormPost& post,
                 bool dryRun) {
  PostOutcome outcome{{"POST", post.path, FormBody(post.fields)}, ""};
  if (dryRun) return outcome;
  try {
    client.Post(connection.Url(post.path, false), post.fields);
  } catch (const HttpError& e) {
    outcome.error = post.errorPrefix + e.what();  // as the window shows it
  }
  return outcome;
}

}  // namespace

ResetResult RunReset(HttpClient& client, const Connection& connection, const ResetRequest& request,
                     const Sleep& sleep, const ResetProgress& progress,
                     const Interrupt& interrupt) {
  ResetResult result;
  result.all = request.all;
  result.dryRun = request.dryRun;
  result.status = ReadControllerStatus(client, connection);
  RefuseUnlessOffered(request.all, result.status.type);

  if (request.all) {
    result.switchedOff = Request{"GET", AllOutletsPath(result.status.type, false), ""};
    if (!request.dryRun) {
      try {
        client.Get(connection.Url(result.switchedOff->path, true));
      } catch (const HttpError& e) {
        throw FromHttpError(e);  // as in the window, nothing is posted after this fails
      }
      sleep(std::chrono::milliseconds(250));
    }
  }
  const std::span<const ResetAllStep> steps =
      request.all ? std::span<const ResetAllStep>(kResetAllSteps) : kNamesSteps;
  int posted = 0;
  for (const auto& [step, text] : steps) {
    if (interrupt.Requested()) break;
    ResetStepOutcome& outcome = result.steps.emplace_back(ResetStepOutcome{text, {}});
    if (!request.dryRun) {
      if (request.all) sleep(std::chrono::milliseconds(500));
      progress.step(text);
    }
    for (const FormPost& post : PostsOf(step, result.status.type, request.linkBaseAddress)) {
      if (interrupt.Requested()) break;
      outcome.posts.push_back(Post(client, connection, post, request.dryRun));
      if (request.dryRun) continue;
      ++posted;
      if (!outcome.posts.back().error.empty()) {
        ++result.failed;
        progress.problem(outcome.posts.back().error);
      }
      sleep(post.pauseAfter);
    }
    if (step == ResetStep::Network && !request.dryRun) {
      progress.step("Waiting for network...");
      sleep(kNetworkWait);
    }
  }
  if (request.dryRun) return result;
  client.Disconnect();
  client.DiscardAuthentication();
  if (interrupt.Requested()) {
    result.failure = ControlError(FailureKind::Interrupted,
                                  interrupt.Sentence() + " after " + std::to_string(posted) +
                                      (posted == 1 ? " post" : " posts") +
                                      ": the reset is incomplete, and the controller "
                                      "keeps what those posts set.");
    return result;
  }
  if (result.failed > 0) {
    result.failure =
        ControlError(FailureKind::Controller, std::to_string(result.failed) +
                                                  (result.failed == 1 ? " post" : " posts") +
                                                  " failed; the messages above say why.");
  }
  return result;
}

}  // namespace zvk
