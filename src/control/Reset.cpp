/*
 * Resets a controller through a series of form posts whose content depends on the type found by a
 * status read. A full reset first switches all outlets off. Failures up to that point throw, while
 * a failed post is recorded and the run goes on. A dry run still reads the status, then only
 * records the requests it would have sent.
 */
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

// An empty answer from WhyNotOffered means the model has the command; anything else becomes the
// refusal's sentence.
void RefuseUnlessOffered(bool all, int controllerType) {
  const auto command = all ? ModelCommand::ResetAll : ModelCommand::ResetNames;
  if (const std::string why = WhyNotOffered(command, controllerType); !why.empty()) {
    throw ControlError(FailureKind::Refused, why);
  }
}

// The outcome is filled in before sending, so a dry run returns the same record as a real one. An
// HttpError ends up as text in the outcome instead of leaving the coroutine.
Task<PostOutcome> Post(AsyncLink& link, const Connection& connection, const FormPost& post,
                       bool dryRun) {
  PostOutcome outcome{{"POST", post.path, FormBody(post.fields)}, ""};
  if (dryRun) co_return outcome;
  try {
    co_await link.Post(connection.Url(post.path, false), post.fields);
  } catch (const HttpError& e) {
    outcome.error = post.errorPrefix + e.what();  // as the window shows it
  }
  co_return outcome;
}

}  // namespace

Task<ResetResult> RunReset(AsyncLink& link, const Connection& connection, ResetRequest request,
                           ResetProgress progress) {
  Loop& loop = link.GetLoop();
  const Interrupt& interrupt = loop.GetInterrupt();
  ResetResult result;
  result.all = request.all;
  result.dryRun = request.dryRun;
  result.status = co_await ReadControllerStatus(link, connection);
  RefuseUnlessOffered(request.all, result.status.type);

  if (request.all) {
    result.switchedOff = Request{"GET", AllOutletsPath(result.status.type, false), ""};
    if (!request.dryRun) {
      try {
        co_await link.Get(connection.Url(result.switchedOff->path, true));
      } catch (const HttpError& e) {
        throw FromHttpError(e);  // as in the window, nothing is posted after this fails
      }
      co_await loop.Pause(std::chrono::milliseconds(250));
    }
  }
  const std::span<const ResetAllStep> steps =
      request.all ? std::span<const ResetAllStep>(kResetAllSteps) : kNamesSteps;
  // Counts attempted posts, failed ones included, for the sentence after an interruption.
  int posted = 0;
  for (const auto& [step, text] : steps) {
    // Leaves the loop instead of returning, so that the link is still disconnected and its
    // authentication discarded below. The same test before each post keeps further posts from
    // starting.
    if (interrupt.Requested()) break;
    ResetStepOutcome& outcome = result.steps.emplace_back(ResetStepOutcome{text, {}});
    if (!request.dryRun) {
      if (request.all) co_await loop.Pause(std::chrono::milliseconds(500));
      progress.step(text);
    }
    const std::vector<FormPost> posts = PostsOf(step, result.status.type, request.linkBaseAddress);
    for (const FormPost& post : posts) {
      if (interrupt.Requested()) break;
      PostOutcome posting = co_await Post(link, connection, post, request.dryRun);
      outcome.posts.push_back(std::move(posting));
      if (request.dryRun) continue;
      ++posted;
      if (!outcome.posts.back().error.empty()) {
        ++result.failed;
        progress.problem(outcome.posts.back().error);
      }
      co_await loop.Pause(post.pauseAfter);
    }
    if (step == ResetStep::Network && !request.dryRun) {
      progress.step("Waiting for network...");
      co_await loop.Pause(kNetworkWait);
    }
  }
  if (request.dryRun) co_return result;
  link.Disconnect();
  link.DiscardAuthentication();
  // Looked at before the failed posts, so an interruption wins when both happened; result.failed
  // keeps its count. The failure is returned inside the result, not thrown, so the caller still
  // gets the record of what was sent.
  if (interrupt.Requested()) {
    result.failure = ControlError(FailureKind::Interrupted,
                                  interrupt.Sentence() + " after " + std::to_string(posted) +
                                      (posted == 1 ? " post" : " posts") +
                                      ": the reset is incomplete, and the controller "
                                      "keeps what those posts set.");
    co_return result;
  }
  if (result.failed > 0) {
    result.failure =
        ControlError(FailureKind::Controller, std::to_string(result.failed) +
                                                  (result.failed == 1 ? " post" : " posts") +
                                                  " failed; the messages above say why.");
  }
  co_return result;
}

}  // namespace zvk
