#include "audit/Audit.h"

#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>

#include "link/CodePage.h"
#include "platform/Paths.h"
#include "platform/SystemLog.h"

namespace zvk {
namespace {

std::string UtcText(std::chrono::system_clock::time_point time) {
  const auto since = time.time_since_epoch();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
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
  for (const int n : r.outlets) outlets += (outlets.empty() ? " " : ",") + std::to_string(n);
  return EscapeControls(r.program + ": " + r.user + " " + r.action + " " + r.controller + outlets +
                        ": " + r.outcome);
}

}  // namespace

std::string AuditLine(const AuditRecord& r) {
  const nlohmann::ordered_json line{{"time", UtcText(r.time)}, {"program", r.program},
                                    {"user", r.user},          {"controller", r.controller},
                                    {"outlets", r.outlets},    {"action", r.action},
                                    {"outcome", r.outcome}};
  // Text from a controller or a person may be anything: invalid UTF-8 becomes U+FFFD.
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

AuditTrail::AuditTrail(std::string program, std::filesystem::path file)
    : program_(std::move(program)), file_(std::move(file)) {}

void AuditTrail::Record(AuditRecord record) const {
  record.program = program_;
  if (record.user.empty()) record.user = LocalUserName();
  ToSystemLog(LogLine(record), record.outcome != "ok");
  if (file_.empty()) return;
  if (const std::string why = AppendWhole(file_, AuditLine(record)); !why.empty()) {
    throw AuditError("The audit record could not be written to " + PathText(file_) + ": " + why +
                     ".");
  }
}

std::string AuditOutcome(const std::optional<ControlError>& failure) {
  if (!failure) return "ok";
  return std::string(KindName(failure->Kind())) + ": " + failure->what();
}

bool KeepRecord(const AuditTrail& audit, const AuditRecord& record, std::ostream& err,
                const std::string& prefix) {
  try {
    audit.Record(record);
    return true;
  } catch (const AuditError& e) {
    err << prefix << EscapeControls(e.what()) << "\n";
    return false;
  }
}

std::filesystem::path ChosenAuditFile(const std::string& option, const std::string& fromFile) {
  if (!option.empty()) return option;
  if (!fromFile.empty()) return fromFile;
  const char* environment = std::getenv("ZVK_AUDIT_LOG");
  return environment != nullptr ? environment : "";
}

}  // namespace zvk
