#include "cli/Cli.h"

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <istream>
#include <ostream>

#include "cli/Commands.h"
#include "cli/ControllerStatus.h"
#include "cli/Output.h"
#include "defaults/DefaultForms.h"
#include "link/CodePage.h"
#include "link/CurlHttpClient.h"
#include "settings/SavedController.h"

namespace zvk {
namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

struct GlobalOptions {
  Connection connection;
  bool passwordFromStdin = false;
  bool json = false;
  double timeoutSeconds = 15;
};

// A usage problem found after parsing.
class UsageError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

void AddGlobalOptions(CLI::App& app, GlobalOptions& o) {
  app.add_option("--address", o.connection.address,
                 "Controller address, name or IP (default: the one the window saved)");
  app.add_option("--port", o.connection.port, "Controller port (default: saved, else 80)");
  app.add_option("--user", o.connection.user, "User name (default: saved, else admin)");
  app.add_flag("--password-stdin", o.passwordFromStdin,
               "Read the password from the first line of standard input (default: the "
               "ZVK_PASSWORD environment variable)");
  app.add_flag("--json", o.json, "Print one JSON document");
  app.add_option("--timeout", o.timeoutSeconds, "Seconds to wait for a silent controller")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
}

std::string PasswordGiven(const GlobalOptions& o, std::istream& in) {
  if (o.passwordFromStdin) {
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  const char* fromEnvironment = std::getenv("ZVK_PASSWORD");
  return fromEnvironment != nullptr ? fromEnvironment : "";
}

bool SamePort(const std::string& a, const std::string& b) {
  return (a.empty() ? "80" : a) == (b.empty() ? "80" : b);
}

// Fills what the options left open from the controller the window saved. Its user name and
// password are that controller's: they are used only when the options name no other one.
void FillFromSavedController(Connection& c, const CliEnvironment& environment) {
  if (environment.settings == nullptr) return;
  std::optional<SavedController> saved;
  try {
    saved = ReadSavedController(*environment.settings);
  } catch (const SettingsError& e) {
    throw CommandFailure(std::string("The saved settings cannot be used: ") + e.what());
  }
  if (!saved) return;
  const bool sameController = (c.address.empty() || c.address == saved->address) &&
                              (c.port.empty() || SamePort(c.port, saved->port));
  if (!sameController) {
    if (c.password.empty()) {
      throw UsageError("The saved password is for the controller at " + saved->address + " port " +
                       (saved->port.empty() ? "80" : saved->port) +
                       "; give the password for this one with ZVK_PASSWORD or --password-stdin.");
    }
    return;
  }
  if (c.address.empty()) c.address = saved->address;
  if (c.port.empty()) c.port = saved->port;
  if (c.user.empty()) c.user = saved->user;
  if (c.password.empty()) c.password = saved->plainPassword;
  if (c.password.empty() && environment.secrets != nullptr) {
    c.password = ReadSavedPassword(*environment.secrets);
  }
}

Connection Complete(GlobalOptions& o, std::istream& in, const CliEnvironment& environment) {
  Connection& c = o.connection;
  c.password = PasswordGiven(o, in);
  FillFromSavedController(c, environment);
  if (c.port.empty()) c.port = "80";
  if (c.user.empty()) c.user = "admin";
  if (c.address.empty()) {
    throw UsageError("Give the controller's address with --address (no controller is saved).");
  }
  if (c.password.empty()) {
    throw UsageError(
        "Please enter a password: set ZVK_PASSWORD, or pass it on standard input with "
        "--password-stdin.");
  }
  c.readTimeout = std::chrono::milliseconds(static_cast<long long>(o.timeoutSeconds * 1000));
  return c;
}

struct CommandOptions {
  std::string outlets;
  std::string line;
  double waitSeconds = 10;
  bool noWait = false;
  bool dryRun = false;
};

CLI::App* AddOutletCommand(CLI::App& app, const char* name, const char* description,
                           CommandOptions& o) {
  CLI::App* command = app.add_subcommand(name, description);
  command->add_option("OUTLETS", o.outlets, "Outlet number, list or range (1,3,5-7), or all")
      ->required();
  command
      ->add_option("--wait", o.waitSeconds,
                   "Seconds to read the status back for the outlets to get there")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  command->add_flag("--no-wait", o.noWait, "Do not read the status back");
  command->add_flag("--dry-run", o.dryRun,
                    "Read the status and print the requests that would switch, sending none");
  return command;
}

// Asks before a reset; refuses where nobody can answer.
void Confirm(bool all, const CliEnvironment& environment, std::istream& in, std::ostream& err) {
  if (!environment.interactive) {
    throw UsageError("A reset changes the controller's settings: confirm it with --yes.");
  }
  err << (all ? "Reset all settings to default?" : "Reset all outlet names and links to default?")
      << " [y/N] " << std::flush;
  std::string answer;
  std::getline(in, answer);
  if (answer != "y" && answer != "Y" && answer != "yes") throw CommandRefused("Nothing was reset.");
}

}  // namespace

int RunCli(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out,
           std::ostream& err, const CliEnvironment& environment) {
  CLI::App app{"zvk: operate a network power controller from scripts and terminals."};
  app.name("zvk");
  app.require_subcommand(1);
  GlobalOptions options;
  AddGlobalOptions(app, options);
  CLI::App* status = app.add_subcommand(
      "status", "Print the controller name, the model, and each outlet's name, on/off, locked");
  CommandOptions command;
  const std::pair<CLI::App*, OutletAction> outletCommands[] = {
      {AddOutletCommand(app, "on", "Switch outlets on (the controller's own on)", command),
       OutletAction::On},
      {AddOutletCommand(app, "off", "Switch outlets off", command), OutletAction::Off},
      {AddOutletCommand(app, "toggle", "Switch outlets to the other state", command),
       OutletAction::Toggle},
      {AddOutletCommand(app, "cycle", "Turn outlets off and on again", command),
       OutletAction::Cycle}};
  ResetCommand reset{false, false, kDefaultLinkBaseAddress};
  bool confirmed = false;
  CLI::App* resetApp = app.add_subcommand("reset", "Return the controller to factory defaults");
  resetApp->require_subcommand(1);
  CLI::App* resetNames = resetApp->add_subcommand("names", "Controller name, outlet names, links");
  CLI::App* resetAll = resetApp->add_subcommand(
      "all",
      "Every setting, network included: outlets off, names, links, power recovery, "
      "delays, AutoPing, users, network");
  for (CLI::App* which : {resetNames, resetAll}) {
    which->add_flag("--yes", confirmed, "Do not ask for confirmation");
    which->add_flag("--dry-run", reset.dryRun,
                    "Read the status and list the requests (method, path, body), sending none");
    which
        ->add_option("--link-base", reset.linkBaseAddress,
                     "Web address the default user links point to")
        ->capture_default_str();
  }
  CLI::App* script = app.add_subcommand("script", "Start the controller's script at a line");
  script->add_option("LINE", command.line, "Line number, 000 to 127")->required();
  script->add_flag("--dry-run", command.dryRun, "Print the request, sending none");

  try {
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    return app.exit(e, out, err) == 0 ? kDone : kUsage;
  }

  try {
    const Connection connection = Complete(options, in, environment);
    CurlHttpClient client;
    if (status->parsed()) PrintStatus(ReadControllerStatus(client, connection), options.json, out);
    if (resetApp->parsed()) {
      reset.all = resetAll->parsed();
      if (!confirmed && !reset.dryRun) Confirm(reset.all, environment, in, err);
      RunResetCommand(client, connection, reset, environment.sleep, out, err);
    }
    if (script->parsed()) RunScriptCommand(client, connection, command.line, command.dryRun, out);
    for (const auto& [subcommand, action] : outletCommands) {
      if (!subcommand->parsed()) continue;
      const auto wait = command.noWait ? 0 : static_cast<long long>(command.waitSeconds * 1000);
      RunOutletCommand(
          client, connection,
          {action, command.outlets, std::chrono::milliseconds(wait), command.dryRun, options.json},
          out);
    }
    return kDone;
  } catch (const std::invalid_argument& e) {
    err << "zvk: " << EscapeControls(e.what()) << "\n";
    return kUsage;
  } catch (const std::exception& e) {
    err << "zvk: " << EscapeControls(e.what()) << "\n";
    return kFailed;
  }
}

}  // namespace zvk
