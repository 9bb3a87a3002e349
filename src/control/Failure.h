#pragma once

#include <stdexcept>
#include <string>

#include "link/HttpClient.h"

namespace zvk {

/// What went wrong, as a script needs to tell it apart: the command was asked wrongly, the
/// controller refused the credentials, the network failed, the controller answered in a way
/// that cannot be used, the command was refused (a locked outlet, a command the model is not
/// offered, a declined confirmation), or it was interrupted (Ctrl-C, SIGTERM).
enum class FailureKind { Usage, Auth, Network, Controller, Refused, Interrupted };

/// "usage", "auth", "network", "controller", "refused" or "interrupted".
const char* KindName(FailureKind kind);

/// A failure of a command on a controller; what() is the sentence a person reads.
class ControlError : public std::runtime_error {
 public:
  ControlError(FailureKind kind, const std::string& message, std::string detail = "")
      : std::runtime_error(message), kind_(kind), detail_(std::move(detail)) {}
  FailureKind Kind() const { return kind_; }
  /// Lines that show where the failure is, below the sentence (a line of a file and a caret
  /// under the mistake); empty for most.
  const std::string& Detail() const { return detail_; }

 private:
  FailureKind kind_;
  std::string detail_;
};

/// A usage error: the caller asked for something that cannot be done as asked.
inline ControlError Usage(const std::string& message, std::string detail = "") {
  return {FailureKind::Usage, message, std::move(detail)};
}

/// A failed request in the words the window uses where it has them ("Invalid username or
/// password", "Page Not Found"), with its kind.
ControlError FromHttpError(const HttpError& error);

}  // namespace zvk
