/*
 * Sorts HTTP failures into the kinds a command reports and gives each kind its fixed word.
 */
#include "control/Failure.h"

#include "status/StatusRead.h"

namespace zvk {

const char* KindName(FailureKind kind) {
  switch (kind) {
    case FailureKind::Usage:
      return "usage";
    case FailureKind::Auth:
      return "auth";
    case FailureKind::Network:
      return "network";
    case FailureKind::Controller:
      return "controller";
    case FailureKind::Refused:
      return "refused";
    case FailureKind::Interrupted:
      return "interrupted";
  }
  return "controller";
}

ControlError FromHttpError(const HttpError& error) {
  // Tested before the Failure() checks, since an aborted request is an HttpError too and could
  // otherwise be reported as another kind.
  if (dynamic_cast<const HttpAborted*>(&error) != nullptr) {
    return {FailureKind::Interrupted, error.what()};
  }
  if (error.Failure() == HttpFailure::Network) return {FailureKind::Network, error.what()};
  if (error.Failure() == HttpFailure::Status) {
    const std::string refusal = StatusRefusal(error.what());
    // A 401 is Auth even when StatusRefusal has no words for it; kInvalidCredentials then serves
    // as the message.
    if (refusal == kInvalidCredentials || error.Status() == 401) {
      return {FailureKind::Auth, refusal.empty() ? kInvalidCredentials : refusal};
    }
    if (!refusal.empty()) return {FailureKind::Controller, refusal};
  }
  return {FailureKind::Controller, error.what()};
}

}  // namespace zvk
