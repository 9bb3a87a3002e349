#include "fence/FenceAgent.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include "audit/Audit.h"
#include "control/ControllerStatus.h"
#include "control/Seconds.h"
#include "control/Switching.h"
#include "fleet/Fleet.h"
#include "link/AsyncLink.h"
#include "link/CodePage.h"
#include "link/Loop.h"
#include "platform/Paths.h"
#include "settings/PasswordFile.h"

namespace zvk {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A mistake in the parameters, reported like any failure.
class BadParameter : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

struct Settings {
  std::string action;
  Connection connection;
  std::string plugs;
  milliseconds powerTimeout{20000};
  milliseconds powerWait{0};
  milliseconds delay{0};
  milliseconds statusSleep{1000};
  int retries = 1;
  bool verbose = false;
  bool quiet = false;
  std::string controller;  // as the audit trail names it: the file's name, else the address
  std::string auditLog;    // the controllers file's audit_log
};

std::string Value(const FenceValues& values, const std::string& name) {
  return FenceValue(values, name).value_or("");
}

bool Flag(const FenceValues& values, const std::string& name) {
  const std::string value = Value(values, name);
  return value == "1" || value == "on" || value == "true" || value == "yes";
}

// The parameter named by what it is, capitalised: its name may say "timeout", which the fencing
// daemon would take for a time that ran out.
std::string Meaning(const std::string& name) {
  std::string meaning = FindFenceParameter(name)->meaning;
  if (!meaning.empty()) meaning[0] = static_cast<char>(std::toupper(meaning[0]));
  return meaning;
}

// A wait the agent may skip (0 seconds), or a limit, which must be some time: one that rounds to
// no time at all would mean none.
enum class Zero { Allowed, Refused };

milliseconds Seconds(const FenceValues& values, const std::string& name,
                     Zero zero = Zero::Allowed) {
  const std::string text = Value(values, name);
  const std::optional<double> seconds = ParseSecondsNumber(text);
  const bool tooSmall =
      seconds && (*seconds < 0 || (zero == Zero::Refused && Milliseconds(*seconds).count() < 1));
  if (!seconds || tooSmall || *seconds > 86400) {
    throw BadParameter(Meaning(name) + " takes a number of seconds from " +
                       (zero == Zero::Refused ? "0.001" : "0") + " to 86400, not \"" + text +
                       "\".");
  }
  return Milliseconds(*seconds);
}

bool NeedsPlugs(const std::string& action) {
  return action == "on" || action == "off" || action == "reboot" || action == "status";
}

bool NeedsController(const std::string& action) {
  return action != "metadata" && action != "validate-all";
}

Connection NamedConnection(const FenceValues& values, const FenceEnvironment& environment,
                           std::string& auditLog) {
  const ControllersFile file = LoadControllersFile(environment.controllersFile);
  auditLog = file.auditLog;
  const NamedController* named = file.Find(Value(values, "controller"));
  if (named == nullptr) {
    throw BadParameter("no controller is called \"" + Value(values, "controller") + "\" in " +
                       PathText(file.path));
  }
  try {
    return ConnectionFor(*named, environment.secrets, milliseconds(15000));
  } catch (const ControlError& e) {
    throw BadParameter(e.what());
  }
}

// The script gets as long as the controller gets for an answer.
Connection DirectConnection(const FenceValues& values, const FenceEnvironment& environment) {
  Connection c;
  const std::string address = Value(values, "ipaddr");
  if (address.empty()) throw BadParameter("give the controller's address with ipaddr");
  try {
    c.address = ParseControllerAddress(address);
    const bool ssl =
        Flag(values, "ssl") || Flag(values, "ssl_secure") || Flag(values, "ssl_insecure");
    if (ssl) c.address.scheme = "https";
    // A port given wins; without one, an address without a port takes ipport's default (80),
    // and a secure one keeps https's own.
    if (values.contains("ipport") || (c.address.port == 0 && !ssl)) {
      c.address.port = ParsePort(Value(values, "ipport"));
    }
  } catch (const AddressError& e) {
    throw BadParameter(e.what());
  }
  c.tls.insecure = Flag(values, "ssl_insecure") && !Flag(values, "ssl_secure");
  c.user = Value(values, "login");
  c.password = Value(values, "passwd");
  if (c.password.empty() && !Value(values, "passwd_script").empty()) {
    try {
      c.password = environment.runPasswordScript(Value(values, "passwd_script"),
                                                 Seconds(values, "shell_timeout", Zero::Refused));
    } catch (const std::runtime_error& e) {
      throw BadParameter(e.what());
    }
  }
  if (c.password.empty()) throw BadParameter("give the password with passwd or passwd_script");
  return c;
}

Settings Read(const FenceValues& values, const FenceEnvironment& environment) {
  Settings s;
  s.action = Value(values, "action");
  bool known = false;
  for (const char* action : FenceActions()) known = known || s.action == action;
  if (!known) throw BadParameter("unknown action \"" + s.action + "\"");
  s.plugs = Value(values, "port");
  if (NeedsPlugs(s.action) && s.plugs.empty()) {
    throw BadParameter("give the outlet with port (or plug)");
  }
  s.powerTimeout = Seconds(values, "power_timeout");
  s.powerWait = Seconds(values, "power_wait");
  s.delay = Seconds(values, "delay");
  s.statusSleep = std::max(Seconds(values, "stonith_status_sleep"), milliseconds(50));
  const std::string retries = Value(values, "retry_on");
  if (retries.empty() || retries.find_first_not_of("0123456789") != std::string::npos ||
      retries.size() > 3 || std::stoi(retries) < 1) {
    throw BadParameter("retry_on takes a number of tries, 1 or more, not \"" + retries + "\".");
  }
  s.retries = std::stoi(retries);
  s.verbose = Flag(values, "verbose");
  s.quiet = Flag(values, "quiet");
  if (NeedsController(s.action) || s.action == "validate-all") {
    s.controller = Value(values, "controller");
    s.connection = s.controller.empty() ? DirectConnection(values, environment)
                                        : NamedConnection(values, environment, s.auditLog);
    if (s.controller.empty()) {
      s.controller = s.connection.address.BaseUrl(s.connection.address.PortOrDefault());
    }
    s.connection.readTimeout = Seconds(values, "shell_timeout", Zero::Refused);
    s.connection.connectTimeout = Seconds(values, "login_timeout", Zero::Refused);
  }
  return s;
}

std::vector<int> Plugs(const Settings& s, const ControllerStatus& status) {
  try {
    return ResolveOutlets(ParseOutletSelection(s.plugs), status.OutletNames());
  } catch (const std::invalid_argument& e) {
    throw ControlError(FailureKind::Usage, e.what());
  }
}

// Switches the plugs from `status`, the latest reading, and waits until they show it; `status`
// ends as the last reading. False when they already were so.
Task<bool> Switch(AsyncLink& link, const Settings& s, bool on, ControllerStatus& status) {
  const Interrupt& interrupt = link.GetLoop().GetInterrupt();
  const std::vector<int> plugs = Plugs(s, status);
  std::string selection;
  for (const int n : plugs) selection += (selection.empty() ? "" : ",") + std::to_string(n);
  // A locked outlet never changes: fail at once instead of waiting for it.
  const SwitchPlan plan = PlanSwitch(status, on ? OutletAction::On : OutletAction::Off,
                                     ParseOutletSelection(selection));
  if (plan.targets.empty()) co_return false;
  co_await SendPlan(link, s.connection, plan);
  if (s.powerWait.count() > 0) co_await link.GetLoop().Pause(s.powerWait);
  const bool reached =
      co_await ReadBack(link, s.connection, plan.targets, s.powerTimeout, status, s.statusSleep);
  if (interrupt.Requested()) {
    throw ControlError(FailureKind::Interrupted, interrupt.Sentence() + " before " +
                                                     OutletNaming(plugs) + " were seen " +
                                                     (on ? "on." : "off."));
  }
  if (!reached) {
    throw ControlError(FailureKind::Controller, OutletNaming(plugs) + " did not go " +
                                                    (on ? "on" : "off") + " within " +
                                                    SecondsText(s.powerTimeout) + ".");
  }
  co_return true;
}

// One word per outlet, which the cluster manager takes as one target (it splits list lines at
// blanks and commas) and port= takes back: the outlet's name where it is one word that names
// this outlet alone, else its number.
std::string ListTarget(int n, const ControllerStatus& status) {
  const std::array<std::string, 8> names = status.OutletNames();
  const std::string& name = names[static_cast<std::size_t>(n - 1)];
  const bool oneWord = !name.empty() && name.find_first_of(" \t,;:=\"'\\") == std::string::npos &&
                       EscapeControls(name) == name;
  if (oneWord) {
    try {
      if (ResolveOutlets(ParseOutletSelection(name), names) == std::vector<int>{n}) return name;
    } catch (const std::invalid_argument&) {
      // a name that reads as a number, a range or several outlets
    }
  }
  return std::to_string(n);
}

Task<int> Reboot(AsyncLink& link, const Settings& s, std::ostream& out, ControllerStatus& status);

bool Switches(const std::string& action) {
  return action == "on" || action == "off" || action == "reboot";
}

// Every action starts from one reading of the status page, which also tells the URL dialect;
// the model is never needed, so a reboot costs five requests. `outlets` gets the outlets that a
// switching action names, for the audit trail.
Task<int> Act(AsyncLink& link, const Settings& s, std::ostream& out, std::vector<int>& outlets) {
  ControllerStatus status = co_await ReadOutletsAndDialect(link, s.connection);
  if (s.action == "monitor") co_return 0;
  if (Switches(s.action)) outlets = Plugs(s, status);
  if (s.action == "list" || s.action == "list-status") {
    for (int n = 1; n <= kOutletCount; ++n) {
      out << ListTarget(n, status);
      if (s.action == "list-status") {
        out << (status.reading.outlets[static_cast<std::size_t>(n - 1)].on ? ",ON" : ",OFF");
      }
      out << "\n";
    }
    co_return 0;
  }
  if (s.action == "status") {
    bool anyOn = false;
    for (const int n : Plugs(s, status)) {
      anyOn = anyOn || status.reading.outlets[static_cast<std::size_t>(n - 1)].on;
    }
    out << (anyOn ? "Status: ON\n" : "Status: OFF\n");
    co_return anyOn ? 0 : 2;
  }
  if (s.action == "on" || s.action == "off") {
    const bool on = s.action == "on";
    const bool switched = co_await Switch(link, s, on, status);
    if (!s.quiet) {
      out << "Success: " << (switched ? "Powered " : "Already ") << (on ? "ON" : "OFF") << "\n";
    }
    co_return 0;
  }
  co_return co_await Reboot(link, s, out, status);
}

// Off, seen off, then on from that last reading, seen on. An interruption during the off half
// switches the outlets back on (from a fresh reading) before it is reported, so a node is never
// left off half fenced; a second one stops at once.
Task<int> Reboot(AsyncLink& link, const Settings& s, std::ostream& out, ControllerStatus& status) {
  const Interrupt& interrupt = link.GetLoop().GetInterrupt();
  bool cutShort = false;
  try {
    co_await Switch(link, s, false, status);
  } catch (const ControlError& e) {
    if (e.Kind() != FailureKind::Interrupted) throw;
    cutShort = true;
  }
  interrupt.Tolerate(1);
  bool stoppedAtOnce = false;
  try {
    if (cutShort) status = co_await ReadOutletsAndDialect(link, s.connection);
    co_await Switch(link, s, true, status);
  } catch (const ControlError& e) {
    if (e.Kind() != FailureKind::Interrupted) throw;
    stoppedAtOnce = true;
  }
  if (stoppedAtOnce) {
    throw ControlError(FailureKind::Interrupted, interrupt.Sentence() + ": stopped at once; " +
                                                     OutletNaming(Plugs(s, status)) +
                                                     " may be off.");
  }
  if (cutShort) {
    throw ControlError(FailureKind::Interrupted,
                       interrupt.Sentence() +
                           " during the reboot: the outlets were switched "
                           "back on.");
  }
  if (!s.quiet) out << "Success: Rebooted\n";
  co_return 0;
}

// How long the manager should give an action: the requests it sends (a reboot five, each
// answered within seconds by a slow controller) and the waits for the outlets to follow.
const char* ActionTimeout(std::string_view action) {
  if (action == "reboot") return "120s";
  if (action == "on" || action == "off") return "60s";
  if (action == "status" || action == "monitor" || action == "list" || action == "list-status") {
    return "30s";
  }
  return "";
}

std::string GetoptText(const FenceParameter& p) {
  std::string text;
  for (const char* option : p.options) {
    text += (text.empty() ? "" : ", ") + std::string(option);
    if (!p.flag && std::string_view(option).starts_with("--")) text += "=[value]";
  }
  return text;
}

}  // namespace

namespace {

// Waits until the descriptor is ready or the deadline passes; false when it passed.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count() + 1;
    if (left <= 0) return false;
    pollfd wanted{fd, events, 0};
    const int ready = poll(&wanted, 1, static_cast<int>(std::min<long long>(left, 60000)));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

// A command run through the shell in a process group of its own, its standard output piped
// back; ends the whole group unless it was waited for.
class ScriptProcess {
 public:
  explicit ScriptProcess(const std::string& command) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("passwd_script cannot be run");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    const int failed = posix_spawn(&pid_, "/bin/sh", &actions, &attributes,
                                   const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(pipeFds[1]);
    output_ = pipeFds[0];
    group_ = pid_;
    if (failed != 0) {
      close(output_);
      throw std::runtime_error("passwd_script cannot be run");
    }
  }
  // Whatever the script left running in its group goes with it.
  ~ScriptProcess() {
    if (output_ >= 0) close(output_);
    if (group_ > 0) kill(-group_, SIGKILL);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  ScriptProcess(const ScriptProcess&) = delete;
  ScriptProcess& operator=(const ScriptProcess&) = delete;

  // The first line of its output, read until `deadline`; nullopt when the time ran out first.
  std::optional<std::string> FirstLine(Clock::time_point deadline) {
    std::string line;
    for (;;) {
      if (!WaitFor(output_, POLLIN, deadline)) return std::nullopt;
      char c = 0;
      const ssize_t got = read(output_, &c, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0 || c == '\n') break;
      if (line.size() == kMaxPasswordLine) {
        throw std::runtime_error("passwd_script printed more than " +
                                 std::to_string(kMaxPasswordLine) + " bytes without a line end");
      }
      line += c;
    }
    close(output_);  // the rest is never read; a command still writing meets a closed pipe
    output_ = -1;
    return line;
  }

  // Its exit status once it has ended, or the signal that ended it (negative); nullopt when it
  // had not ended by `deadline`.
  std::optional<int> Ended(Clock::time_point deadline) {
    const int watch = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (watch >= 0) {
      WaitFor(watch, POLLIN, deadline);
      close(watch);
    }
    int status = 0;
    if (waitpid(pid_, &status, watch >= 0 ? WNOHANG : 0) != pid_) return std::nullopt;
    pid_ = -1;
    return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
  }

 private:
  pid_t pid_ = -1;
  pid_t group_ = -1;
  int output_ = -1;
};

}  // namespace

std::string ReadFenceStandardInput(int fd, milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  std::string input;
  char buffer[4096];
  for (;;) {
    if (isatty(fd) == 0 && !WaitFor(fd, POLLIN, deadline)) {
      throw std::runtime_error("standard input did not end within " + SecondsText(limit) +
                               ": the parameters come as name=value lines, then its end.");
    }
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return input;
    input.append(buffer, static_cast<std::size_t>(got));
    if (input.size() > kMaxFenceInput) {
      throw std::runtime_error("standard input holds more than " + std::to_string(kMaxFenceInput) +
                               " bytes; the parameters of an "
                               "agent take far less.");
    }
  }
}

std::string RunPasswordScript(const std::string& script, milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  ScriptProcess process(script);
  const std::optional<std::string> line = process.FirstLine(deadline);
  if (!line) {
    throw std::runtime_error("passwd_script printed no line within " + SecondsText(limit) + ".");
  }
  const std::optional<int> status = process.Ended(deadline);
  if (!status) {
    throw std::runtime_error("passwd_script did not end within " + SecondsText(limit) + ".");
  }
  // A shell reports a command that died of the closed pipe as 128 + SIGPIPE.
  if (*status != 0 && *status != -SIGPIPE && *status != 128 + SIGPIPE) {
    throw std::runtime_error(
        *status < 0 ? "passwd_script was ended by signal " + std::to_string(-*status)
                    : "passwd_script failed (exit status " + std::to_string(*status) + ")");
  }
  return PasswordLine(*line);
}

std::string FenceUsage() {
  std::ostringstream usage;
  usage << "Usage: fence_zvk [OPTION]...\n"
        << "   or: fence_zvk < name=value lines\n"
        << "The cluster fencing agent for ZVK network power controllers: switches, reboots and\n"
        << "reads outlets over HTTP or HTTPS. Without arguments it reads name=value lines on\n"
        << "standard input, as the fencing daemon writes them.\n\nOptions:\n";
  for (const FenceParameter& p : FenceParameters()) {
    std::string input = p.name;
    for (const char* alias : p.aliases) input += std::string(", ") + alias;
    usage << "  " << GetoptText(p) << "   (on standard input: " << input << ")\n      "
          << p.shortdesc;
    if (*p.defaultValue != '\0') usage << " (default " << p.defaultValue << ")";
    usage << "\n";
  }
  usage << "  -h, --help\n      Print this and end\n"
        << "  -V, --version\n      Print the version and end\n\n"
        << "Actions:";
  for (const char* action : FenceActions()) usage << " " << action;
  usage << "\n";
  return usage.str();
}

std::string FenceMetadata() {
  std::ostringstream xml;
  xml << "<?xml version=\"1.0\" ?>\n"
      << "<resource-agent name=\"fence_zvk\" shortdesc=\"Fence agent for ZVK network power "
         "controllers\">\n"
      << "<longdesc>fence_zvk switches the outlets of a network power controller with eight "
         "relay-switched outlets and a built-in web server, over HTTP or HTTPS with basic "
         "authentication. An outlet is named by its number, a list or range, or its name on "
         "the controller. Reboot switches the outlets off, checks that they are off, then on "
         "and checks again; an outlet the controller keeps locked fails at once.</longdesc>\n"
      << "<parameters>\n";
  for (const FenceParameter& p : FenceParameters()) {
    const auto write = [&](const char* name, bool obsolete) {
      xml << "\t<parameter name=\"" << name << "\" unique=\"0\" required=\""
          << (std::string_view(name) == "action" || (p.required && !obsolete) ? "1" : "0") << "\""
          << (obsolete ? std::string(" obsoletes=\"") + p.name + "\"" : std::string()) << ">\n"
          << "\t\t<getopt mixed=\"" << EscapeMarkup(GetoptText(p)) << "\" />\n"
          << "\t\t<content type=\"" << p.type << "\"";
      if (*p.defaultValue != '\0') xml << " default=\"" << EscapeMarkup(p.defaultValue) << "\"";
      xml << " />\n"
          << "\t\t<shortdesc lang=\"en\">" << EscapeMarkup(p.shortdesc) << "</shortdesc>\n"
          << "\t</parameter>\n";
    };
    write(p.name, false);
    for (const char* alias : p.aliases) write(alias, true);
  }
  xml << "</parameters>\n<actions>\n";
  for (const char* action : FenceActions()) {
    xml << "\t<action name=\"" << action << "\"";
    if (std::string_view(action) == "on") xml << " automatic=\"0\"";
    if (const char* timeout = ActionTimeout(action); *timeout != '\0') {
      xml << " timeout=\"" << timeout << "\"";
    }
    xml << " />\n";
  }
  xml << "</actions>\n</resource-agent>\n";
  return xml.str();
}

int RunFence(const FenceValues& values, std::ostream& out, std::ostream& err,
             const FenceEnvironment& environment) {
  if (Value(values, "action") == "metadata") {
    out << FenceMetadata();
    return 0;
  }
  Settings settings;
  try {
    settings = Read(values, environment);
  } catch (const std::invalid_argument& e) {
    err << "Failed: " << EscapeControls(e.what()) << "\n";
    return 1;
  } catch (const ControllersFileError& e) {
    err << "Failed: " << EscapeControls(e.what()) << "\n";
    return 1;
  }
  if (settings.action == "validate-all") return 0;
  environment.interrupt.Catch();
  Loop loop(environment.interrupt, environment.pause);
  if ((settings.action == "off" || settings.action == "reboot") && settings.delay.count() > 0) {
    loop.PauseOutsideTasks(settings.delay);
  }
  if (environment.interrupt.Requested()) {
    err << "Failed: " << environment.interrupt.Sentence() << " before anything was switched.\n";
    return 1;
  }
  const AuditTrail audit("fence_zvk", ChosenAuditFile("", settings.auditLog));
  if (Switches(settings.action)) {
    // An audit file that cannot take the record refuses the action before anything is switched.
    try {
      OpenBeforeChanging(audit);
    } catch (const ControlError& e) {
      err << "Failed: " << EscapeControls(e.what()) << "\n";
      return 1;
    }
  }
  AuditRecord record;
  record.controller = settings.controller;
  record.action = settings.action;
  // A record that cannot be written after the action is said, and the action still reported as
  // it went: a node that is fenced must not be fenced again for want of a line in a file.
  const auto keep = [&](const std::optional<ControlError>& failure) {
    if (!Switches(settings.action)) return;
    record.outcome = AuditOutcome(failure);
    KeepRecord(audit, record, err, "fence_zvk: ");
  };
  for (int attempt = 1;; ++attempt) {
    try {
      AsyncLink link(loop);
      if (settings.verbose) {
        link.SetRequestLog([&err](const RequestRecord& r) {
          err << "fence_zvk: " << r.method << " " << EscapeControls(r.url) << " -> "
              << (r.failure.empty() ? std::to_string(r.status) : EscapeControls(r.failure)) << ", "
              << r.elapsed.count() << " ms\n";
        });
      }
      std::ostringstream said;
      const int status = loop.RunOne(Act(link, settings, said, record.outlets));
      keep(std::nullopt);
      out << said.str();
      return status;
    } catch (const ControlError& e) {
      if (e.Kind() == FailureKind::Network && attempt < settings.retries) continue;
      // A request cut short says only that; here it is known that nothing was switched yet.
      const bool early =
          e.Kind() == FailureKind::Interrupted && !std::string(e.what()).starts_with("Interrupted");
      const std::string why =
          early ? environment.interrupt.Sentence() + " before anything was switched." : e.what();
      keep(ControlError(e.Kind(), why));
      err << "Failed: " << EscapeControls(why) << "\n";
      return 1;
    }
  }
}

}  // namespace zvk
