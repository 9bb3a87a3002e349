#pragma once

#include <chrono>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace zvk {

/// The options every command takes, before or after the command, as typed.
struct GlobalOptions {
  std::string address;
  std::string port;
  std::string user;
  bool passwordFromStdin = false;
  std::string passwordFile;
  bool json = false;
  bool verbose = false;
  std::string timeout = "15";
  std::string caFile;
  std::string pin;
  bool insecure = false;
  std::string controllersFile;  ///< empty: the default place
  std::string controllers;      ///< -c: names, bracket ranges, comma lists, all
  std::string parallel;         ///< empty: every controller the open-file limit allows
  std::string auditLog;         ///< empty: audit_log of the controllers file, $ZVK_AUDIT_LOG
};

enum class CommandName {
  Status,
  On,
  Off,
  Toggle,
  Cycle,
  Script,
  ResetNames,
  ResetAll,
  Controllers,
  Login,
  Logout,
  WatchStatus,
  WatchTest,
  WatchReset
};

/// One run of zvk, read from its arguments; numbers still as typed.
struct Invocation {
  GlobalOptions global;
  CommandName command = CommandName::Status;
  std::string outlets;
  std::string line;
  std::string wait = "10";
  bool noWait = false;
  bool dryRun = false;
  bool yes = false;
  std::string linkBaseAddress;
  std::string cyclePause = "5";
  std::string controllerName;  ///< of login and logout
  std::string watchName;       ///< of watch test and watch reset
};

/// Reads zvk's arguments (without the program name). Prints --help or --version to `out` and
/// returns nullopt for them. Throws ControlError (Usage) with a sentence for anything else
/// it cannot take: an unknown command or option, a missing argument.
std::optional<Invocation> ParseInvocation(const std::vector<std::string>& arguments,
                                          std::ostream& out);

/// Seconds as typed for an option ("--timeout"), more than 0 or, where zero is allowed, 0 or
/// more, at most a day. Throws ControlError (Usage) with a sentence.
std::chrono::milliseconds ParseSeconds(const std::string& option, const std::string& text,
                                       bool zeroAllowed);

}  // namespace zvk
