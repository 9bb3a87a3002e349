#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "control/Failure.h"

namespace zvk {

/// One action on a controller's outlets or settings, for whoever later asks who did what, when.
/// Never a password.
struct AuditRecord {
  std::chrono::system_clock::time_point time = std::chrono::system_clock::now();
  std::string program;     ///< "zvk", "fence_zvk", "zvkd", "zvk-switcher"
  std::string user;        ///< the local account; for MQTT the broker user and client id
  std::string controller;  ///< its name in the controllers file, else its address
  std::vector<int> outlets;
  std::string action;   ///< "on", "off", "toggle", "cycle", "reboot", "reset-all", "script", ...
  std::string outcome;  ///< "ok", or the failure as a person reads it
};

/// The record as one line of JSON, newline included:
/// {"time":"2026-12-17T09:30:00.123Z","program":"zvk","user":"alice","controller":"rack1",
///  "outlets":[3],"action":"off","outcome":"ok"}
std::string AuditLine(const AuditRecord& record);

/// An audit record could not be kept where it was asked to go.
class AuditError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Where a program's audit records go: always the system log (tag "zvk"), and, where a file is
/// named, that file too, one JSON line per record, appended whole. Copies share one open file.
class AuditTrail {
 public:
  explicit AuditTrail(std::string program, std::filesystem::path file = {});

  /// Opens the file for the records to come, before anything is switched, so that a file that
  /// cannot take them (one that cannot be created, a FIFO, a symbolic link, one in a folder that
  /// others may change) refuses the action instead of losing its record. Throws AuditError; does
  /// nothing where no file is named or it is open already.
  void Open() const;

  /// Keeps the record; `record.program` and an empty user are filled in. Throws AuditError when
  /// the file cannot take it, which a program says before it says the action went well.
  void Record(AuditRecord record) const;

  const std::filesystem::path& File() const { return file_; }

 private:
  struct Opened;
  std::string program_;
  std::filesystem::path file_;
  std::shared_ptr<Opened> opened_;
};

/// What a record says was done, as a sentence's start: "Outlet 3 of rack1 was switched off",
/// "Script 002 of rack1 was started".
std::string WhatWasDone(const AuditRecord& record);

/// A record's outcome: "ok", or the failure's kind and sentence ("refused: Outlet 8 is locked...").
std::string AuditOutcome(const std::optional<ControlError>& failure);

/// Keeps the record; where it cannot be, says on `err` after `prefix` ("zvk: ") what was done
/// and that its record is missing, and gives that sentence (empty when the record was kept).
std::string KeepRecord(const AuditTrail& audit, const AuditRecord& record, std::ostream& err,
                       const std::string& prefix);

/// Opens the audit file before anything is switched, as AuditTrail::Open; a file that cannot
/// take the record is a refusal (ControlError, Refused): nothing was changed.
void OpenBeforeChanging(const AuditTrail& audit);

/// The audit file a program was told of: its own option first, then the controllers file's
/// audit_log, then $ZVK_AUDIT_LOG; empty: the system log alone.
std::filesystem::path ChosenAuditFile(const std::string& option, const std::string& fromFile);

}  // namespace zvk
