#include "cli/Commands.h"

#include <map>
#include <ostream>
#include <span>
#include <stdexcept>
#include <thread>

#include "cli/Output.h"
#include "defaults/DefaultForms.h"
#include "link/CodePage.h"
#include "link/FormEncoding.h"
#include "outlets/OutletList.h"
#include "outlets/OutletUrls.h"
#include "scripts/ScriptUrls.h"
#include "status/ModelTable.h"

namespace zvk {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kReadBackInterval{500};

// "Outlet 3" or "Outlets 1, 3 and 5"
std::string Naming(const std::vector<int>& outlets) {
  std::string text = outlets.size() == 1 ? "Outlet " : "Outlets ";
  for (std::size_t i = 0; i < outlets.size(); ++i) {
    if (i > 0) text += i + 1 == outlets.size() ? " and " : ", ";
    text += std::to_string(outlets[i]);
  }
  return text;
}

std::string Seconds(std::chrono::milliseconds wait) {
  const auto tenths = wait.count() / 100;
  return std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : "") +
         " s";
}

const OutletStatus& Outlet(const ControllerStatus& status, int n) {
  return status.reading.outlets.at(static_cast<std::size_t>(n - 1));
}

// What each outlet should end as; outlets already there are left out.
std::map<int, bool> Targets(const ControllerStatus& status, const std::vector<int>& outlets,
                            const OutletCommand& command) {
  const bool all = command.outlets == "all";
  std::map<int, bool> targets;
  for (const int n : outlets) {
    const OutletStatus& o = Outlet(status, n);
    bool on = command.action == OutletAction::On || command.action == OutletAction::Cycle;
    if (command.action == OutletAction::Toggle) on = !o.on;
    if (command.action != OutletAction::Cycle && o.on == on) continue;
    if (o.locked && all) continue;  // the controller keeps locked outlets as they are
    if (o.locked) throw CommandRefused(Naming({n}) + " is locked and cannot be switched.");
    if (command.action == OutletAction::Cycle && !o.on) {
      throw CommandRefused(Naming({n}) + " is off; only an outlet that is on can be cycled.");
    }
    targets[n] = on;
  }
  return targets;
}

bool SwitchesAll(const OutletCommand& command) {
  return command.outlets == "all" &&
         (command.action == OutletAction::On || command.action == OutletAction::Off);
}

void RefuseUnlessOffered(ModelCommand command, int controllerType) {
  if (const std::string why = WhyNotOffered(command, controllerType); !why.empty()) {
    throw CommandRefused(why);
  }
}

std::vector<std::string> Paths(int type, const std::map<int, bool>& targets,
                               const OutletCommand& command) {
  if (SwitchesAll(command)) return {AllOutletsPath(type, command.action == OutletAction::On)};
  std::vector<std::string> paths;
  for (const auto& [n, on] : targets) {
    paths.push_back(command.action == OutletAction::Cycle ? CyclePath(type, n)
                                                          : OutletPath(type, n, on));
  }
  return paths;
}

bool Reached(const StatusReading& reading, const std::map<int, bool>& targets) {
  for (const auto& [n, on] : targets) {
    if (reading.outlets.at(static_cast<std::size_t>(n - 1)).on != on) return false;
  }
  return true;
}

// Reads the status until the outlets show their targets or the wait is over.
bool ReadBack(HttpClient& client, const Connection& connection, const std::map<int, bool>& targets,
              std::chrono::milliseconds wait, ControllerStatus& status) {
  const auto deadline = Clock::now() + wait;
  do {
    std::this_thread::sleep_for(
        std::min<Clock::duration>(kReadBackInterval, deadline - Clock::now()));
    status.reading = ReadOutlets(client, connection);
    if (Reached(status.reading, targets)) return true;
  } while (Clock::now() < deadline);
  return false;
}

}  // namespace

void RunOutletCommand(HttpClient& client, const Connection& connection,
                      const OutletCommand& command, std::ostream& out) {
  const std::vector<int> outlets = ParseOutletList(command.outlets);
  ControllerStatus status = ReadControllerStatus(client, connection);
  if (SwitchesAll(command)) RefuseUnlessOffered(ModelCommand::SwitchAll, status.type);
  const std::map<int, bool> targets = Targets(status, outlets, command);
  if (targets.empty()) {
    const bool on = command.action == OutletAction::On;
    out << Naming(outlets) << (outlets.size() == 1 ? " is" : " are") << " already "
        << (on ? "on" : "off") << ".\n";
    return;
  }

  const std::vector<std::string> paths = Paths(status.type, targets, command);
  for (const auto& path : paths) {
    const std::string url = ControllerAddress(connection, path, true);
    if (command.dryRun) {
      out << "GET " << url << "\n";
    } else {
      client.Get(url);
    }
  }
  if (command.dryRun) return;
  if (command.wait.count() == 0) {
    out << "Sent " << paths.size() << (paths.size() == 1 ? " request.\n" : " requests.\n");
    return;
  }

  const bool reached = ReadBack(client, connection, targets, command.wait, status);
  client.Disconnect();
  PrintStatus(status, command.json, out, outlets);
  if (!reached) {
    throw CommandFailure("The controller did not reach the requested state within " +
                         Seconds(command.wait) + ".");
  }
}

void RunResetCommand(HttpClient& client, const Connection& connection, const ResetCommand& command,
                     const Sleep& sleep, std::ostream& out, std::ostream& err) {
  const ControllerStatus status = ReadControllerStatus(client, connection);
  RefuseUnlessOffered(command.all ? ModelCommand::ResetAll : ModelCommand::ResetNames, status.type);
  static constexpr ResetAllStep kNamesSteps[] = {{ResetStep::OutletNames, "Resetting Outlet Names"},
                                                 {ResetStep::Links, "Resetting Links"}};
  const std::span<const ResetAllStep> steps =
      command.all ? std::span<const ResetAllStep>(kResetAllSteps) : kNamesSteps;

  if (command.all) {
    const std::string url = ControllerAddress(connection, AllOutletsPath(status.type, false), true);
    if (command.dryRun) {
      out << "GET " << url << "\n";
    } else {
      client.Get(url);
      sleep(std::chrono::milliseconds(250));
    }
  }
  int failures = 0;
  for (const auto& [step, statusText] : steps) {
    if (!command.dryRun) {
      if (command.all) sleep(std::chrono::milliseconds(500));
      out << statusText << "\n" << std::flush;
    }
    for (const FormPost& post : PostsOf(step, status.type, command.linkBaseAddress)) {
      if (command.dryRun) {
        out << "POST " << post.path << " " << FormBody(post.fields) << "\n";
        continue;
      }
      try {
        client.Post(ControllerAddress(connection, post.path, false), post.fields);
      } catch (const HttpError& e) {
        err << post.errorPrefix << EscapeControls(e.what()) << "\n";
        ++failures;
      }
      sleep(post.pauseAfter);
    }
    if (step == ResetStep::Network && !command.dryRun) {
      out << "Waiting for network...\n" << std::flush;
      sleep(kNetworkWait);
    }
  }
  if (command.dryRun) return;
  client.Disconnect();
  client.DiscardAuthentication();
  if (failures > 0) {
    throw CommandFailure(std::to_string(failures) + (failures == 1 ? " post" : " posts") +
                         " failed; the messages above say why.");
  }
  out << (command.all ? "Done. The controller has its factory settings again, also for its "
                        "network, so it may now answer at another address.\n"
                      : "Done.\n");
}

void RunScriptCommand(HttpClient& client, const Connection& connection, const std::string& line,
                      bool dryRun, std::ostream& out) {
  const int number = line.size() <= 3 ? ScriptLineNumber(line) : -1;
  if (line.empty() || line.find_first_not_of("0123456789") != std::string::npos || number < 0 ||
      number > kHighestScriptLine) {
    throw std::invalid_argument("Value must be 000 to 127");
  }
  const std::string padded = std::string(3 - line.size(), '0') + line;
  const std::string url = ControllerAddress(connection, ScriptPath(padded), false);
  if (dryRun) {
    out << "GET " << url << "\n";
    return;
  }
  PrepareForController(client.Settings(), connection.user, connection.password);
  client.Settings().readTimeout = connection.readTimeout;
  client.Get(url);
  client.Disconnect();
  out << "Started the script at line " << padded << ".\n";
}

}  // namespace zvk
