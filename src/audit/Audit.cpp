/*
 * Turns an action on a controller into a line for the system log and, where a file is named, a
 * JSON line appended to it. OpenBeforeChanging belongs before the action, so that an unusable file
 * stops it. KeepRecord follows the action and reports a record that could not be kept. Copies of
 * an AuditTrail share one mutex and one open file, which is opened at most once successfully.
 */
#include "audit/Audit.h"

#include <cstdlib>
#include <ctime>
#include <mutex>
#include <nlohmann/json.hpp>

#include "link/CodePage.h"
#include "platform/AppendFile.h"
#include "platform/FileTrust.h"
#include "platform/Paths.h"
#include "platform/SystemLog.h"

namespace zvk {
namespace {

std::string UtcText(std::chrono::system_clock::time_point time) {
  const auto since = time.time_since_epoch();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  // The remainder keeps only the part below a second, which strftime cannot print; 7 ms is padded
  // to ".007Z".
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since).count() % 1000;
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &seconds);
#else
  gmtime_r(&seconds, &utc);
#endif
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%03dZ", static_cast<int>(millis));
  return std::string(text, length) + fraction;
}

// The system log's line: what a person scanning the journal needs, in one line. Names and
// messages come from controllers and files: a newline in them must not forge a second record.
std::string LogLine(const AuditRecord& r) {
  std::string outlets;
  // Outlets 1 and 3 become " 1,3": the first number brings the space after the controller's name,
  // so an empty list adds nothing.
  for (const int n : r.outlets) outlets += (outlets.empty() ? " " : ",") + std::to_string(n);
  return EscapeControls(r.program + ": " + r.user + " " + r.action + " " + r.controller + outlets +
                        ": " + r.outcome);
}

}  // namespace

std::string AuditLine(const AuditRecord& r) {
  // The ordered type keeps the keys as written here, and the indent of -1 below keeps the record
  // on one line; newlines inside values are escaped by JSON.
  const nlohmann::ordered_json line{{"time", UtcText(r.time)}, {"program", r.program},
                                    {"user", r.user},          {"controller", r.controller},
                                    {"outlets", r.outlets},    {"action", r.action},
                                    {"outcome", r.outcome}};
  // Text from a controller or a person may be anything: invalid UTF-8 becomes U+FFFD.
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

struct AuditTrail::Opened {
  std::mutex mutex;
  std::unique_ptr<AppendFile> file;
};

AuditTrail::AuditTrail(std::string program, std::filesystem::path file)
    : program_(std::move(program)), file_(std::move(file)), opened_(std::make_shared<Opened>()) {}

void AuditTrail::Open() const {
  if (file_.empty()) return;
  std::lock_guard lock(opened_->mutex);
  // A failed attempt leaves this pointer null, so a later call tries again; after a success the
  // checks below are not repeated.
  if (opened_->file) return;
  const auto refused = [&](const std::string& why) {
    return AuditError("The audit file " + PathText(file_) + " cannot take the record: " + why +
                      "; nothing was changed.");
  };
  // Whoever may change the file or its folder could swap it for a link to anywhere.
  if (const std::string why =
          WhyOthersMayChange(file_, "The audit file", "who could point the records anywhere");
      !why.empty()) {
    // Cuts the last character of the reason so that the sentence can run on after a semicolon.
    throw AuditError(why.substr(0, why.size() - 1) + "; nothing was changed.");
  }
  try {
    opened_->file = std::make_unique<AppendFile>(file_);
  } catch (const AppendFileError& e) {
    throw refused(e.what());
  }
}

void AuditTrail::Record(AuditRecord record) const {
  record.program = program_;
  if (record.user.empty()) record.user = LocalUserName();
  // The system log comes first, so a record the file refuses is still logged. The flag is true for
  // every outcome but "ok".
  ToSystemLog(LogLine(record), record.outcome != "ok");
  if (file_.empty()) return;
  // Open takes the same non-recursive mutex, so it must return before the lock below is taken. Its
  // error is replaced because its "nothing was changed" may be untrue once the action has run.
  try {
    Open();
  } catch (const AuditError&) {
    throw AuditError("The audit record could not be written to " + PathText(file_) + ".");
  }
  std::lock_guard lock(opened_->mutex);
  if (const std::string why = opened_->file->Append(AuditLine(record)); !why.empty()) {
    throw AuditError("The audit record could not be written to " + PathText(file_) + ": " + why +
                     ".");
  }
}

namespace {

std::string OutletsText(const std::vector<int>& outlets) {
  std::string text;
  for (std::size_t i = 0; i < outlets.size(); ++i) {
    // The last number is joined by " and ", earlier ones by commas: 1, 2, 3 gives "1, 2 and 3".
    if (i > 0) text += i + 1 == outlets.size() ? " and " : ", ";
    text += std::to_string(outlets[i]);
  }
  return text;
}

}  // namespace

std::string WhatWasDone(const AuditRecord& r) {
  const std::string outlets = (r.outlets.size() == 1 ? "Outlet " : "Outlets ") +
                              OutletsText(r.outlets) + " of " + r.controller;
  const std::string were = r.outlets.size() == 1 ? " was " : " were ";
  if (r.action == "on" || r.action == "off") return outlets + were + "switched " + r.action;
  if (r.action == "toggle") return outlets + were + "toggled";
  if (r.action == "cycle") return outlets + were + "cycled";
  if (r.action == "reboot") return outlets + were + "switched off and on again";
  if (r.action.starts_with("script ")) {
    // Skips the seven characters of "script ", so "script 002" leaves "002".
    return "Script " + r.action.substr(7) + " of " + r.controller + " was started";
  }
  if (r.action == "give-up") return "The watch of " + outlets + " gave up cycling them";
  if (r.action == "watch-reset") return "The watch of " + outlets + " was reset";
  if (r.action == "reset-names") return r.controller + "'s names and links were reset";
  if (r.action == "reset-all") return "Every setting of " + r.controller + " was reset";
  return r.controller + ": " + r.action + " was done";
}

std::string AuditOutcome(const std::optional<ControlError>& failure) {
  if (!failure) return "ok";
  return std::string(KindName(failure->Kind())) + ": " + failure->what();
}

std::string KeepRecord(const AuditTrail& audit, const AuditRecord& record, std::ostream& err,
                       const std::string& prefix) {
  try {
    audit.Record(record);
    return "";
  } catch (const AuditError& e) {
    // Only a successful action is described as done; after a failed one the audit error stands
    // alone. The stream gets the escaped text, the caller the unescaped sentence.
    const std::string said =
        record.outcome == "ok"
            ? WhatWasDone(record) + ", but its audit record is missing: " + e.what()
            : e.what();
    err << prefix << EscapeControls(said) << "\n";
    return said;
  }
}

void OpenBeforeChanging(const AuditTrail& audit) {
  try {
    audit.Open();
  } catch (const AuditError& e) {
    // Callers thus handle an unusable audit file like any other refused command.
    throw ControlError(FailureKind::Refused, e.what());
  }
}

std::filesystem::path ChosenAuditFile(const std::string& option, const std::string& fromFile) {
  if (!option.empty()) return option;
  if (!fromFile.empty()) return fromFile;
  const char* environment = std::getenv("ZVK_AUDIT_LOG");
  // getenv gives null for an unset variable, from which no path may be built; the empty path makes
  // Open and Record skip the file.
  return environment != nullptr ? environment : "";
}

}  // namespace zvk
