#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "control/ControllerStatus.h"
#include "control/Failure.h"
#include "control/Request.h"

namespace zvk {

struct ResetRequest {
  bool all = false;  ///< Reset All; otherwise Reset Names
  bool dryRun = false;
  std::string linkBaseAddress;
};

/// One post of a reset and how it went.
struct PostOutcome {
  Request request;
  std::string error;  ///< the failure in the window's words; empty when it went through
};

struct ResetStepOutcome {
  std::string text;  ///< "Resetting Users"
  std::vector<PostOutcome> posts;
};

struct ResetResult {
  bool all = false;
  ControllerStatus status;             ///< the reading that chose the model's defaults
  std::optional<Request> switchedOff;  ///< Reset All's all-off request
  std::vector<ResetStepOutcome> steps;
  bool dryRun = false;
  int failed = 0;
  /// Set when a post failed; the others were still sent.
  std::optional<ControlError> failure;
};

/// What a reset tells a person while it runs: each step as it starts, each failed post.
struct ResetProgress {
  std::function<void(const std::string&)> step = [](const std::string&) {};
  std::function<void(const std::string&)> problem = [](const std::string&) {};
};

/// Reads the status, then posts the factory defaults of the identified model in the order and
/// with the pauses the window uses. A failed post is reported and the rest go on. Throws
/// ControlError: Refused where the model is not offered the reset (as the window disables its
/// button), and what the status read or Reset All's switch-all-off throws, which ends it.
/// An interruption ends it at the post under way, the result saying how far it got. The pauses
/// are the loop's (Loop::Pause).
Task<ResetResult> RunReset(AsyncLink& link, const Connection& connection, ResetRequest request,
                           ResetProgress progress);

}  // namespace zvk
