/*
 * Turns zvk's arguments into an Invocation with CLI11, and whatever is wrong with them into Usage
 * errors that say what to type instead. ParseInvocation declares the global options and then the
 * commands, binds them to the fields of the one Invocation it returns, parses, and has
 * ChosenCommand tell which command was met. Unknown words do not stop the parse: they are gathered
 * and judged afterwards, while CLI11's own errors go through UsageFrom. Seconds stay text in the
 * Invocation; ParseSeconds converts and checks them when a caller asks.
 */
#include "cli/Options.h"

#include <CLI/CLI.hpp>
#include <ostream>

#include "ZvkVersion.h"
#include "control/Failure.h"
#include "control/Seconds.h"
#include "defaults/DefaultForms.h"

namespace zvk {
namespace {

// Two messages of ParseInvocation put this after "the commands are" and add the full stop
// themselves, so it ends without one.
constexpr const char* kCommands =
    "status, on, off, toggle, cycle, script, reset, controllers, login, logout";

// Ends the help text. It promises the password order and the exit statuses to people who write
// scripts, so a change to either has to be made here too.
constexpr const char* kFooter =
    R"(Addresses: host, host:port, [IPv6]:port, http://host[:port], https://host[:port].
Password, first found: --password-stdin, --password-file, $ZVK_PASSWORD, the password
the window saved for the same controller, else a prompt on the terminal.
Exit status: 0 done (also when the outlets were already so), 1 the controller or the
network failed, 2 a usage error, 3 refused (a locked outlet, a declined confirmation,
a command the controller's model is not offered).)";

// CLI11 keeps references to the fields of o, so o must outlive the parse. An option that is not
// typed leaves its field alone, which is how a default such as the timeout of "15" holds. Numbers
// are bound to strings, so CLI11 takes any text for them and checking is left to later code.
void AddGlobalOptions(CLI::App& app, GlobalOptions& o) {
  app.add_option("--address", o.address, "Controller address (default: the one the window saved)")
      ->type_name("ADDRESS");
  app.add_option("--port", o.port,
                 "Controller port (default: in the address, saved, else 80, "
                 "443 for https)")
      ->type_name("PORT");
  app.add_option("--user", o.user, "User name (default: saved, else admin)")->type_name("NAME");
  app.add_flag("--password-stdin", o.passwordFromStdin,
               "Read the password from the first line of standard input (no echo on a terminal)");
  app.add_option("--password-file", o.passwordFile,
                 "Read the password from the first line of FILE, which only its owner may read")
      ->type_name("FILE");
  app.add_flag("--json", o.json, "Print one JSON document, also for failures");
  app.add_flag("-v,--verbose", o.verbose,
               "One line per request on standard error: method, URL, status, bytes, time");
  app.add_option("--timeout", o.timeout,
                 "Seconds to wait for a silent controller; a whole request may take four times "
                 "as long (default 15)")
      ->type_name("SECONDS");
  app.add_option("--ca-file", o.caFile, "Trust this certificate authority (PEM) for https")
      ->type_name("FILE");
  app.add_option("--pin", o.pin,
                 "Accept only this https public key, as sha256//BASE64 (it proves the "
                 "controller by itself)")
      ->type_name("KEY");
  app.add_flag("--insecure", o.insecure,
               "Check no https certificate at all (a warning is printed every time)");
  app.add_option("--controllers", o.controllersFile,
                 "The controllers file (default $XDG_CONFIG_HOME/zvk/controllers.toml)")
      ->type_name("FILE");
  app.add_option("--audit-log", o.auditLog,
                 "Append a JSON line for every switch, script and reset to FILE (default: "
                 "audit_log of the controllers file, else $ZVK_AUDIT_LOG); the system log "
                 "always has one")
      ->type_name("FILE");
  app.add_option("-c,--controller", o.controllers,
                 "Named controllers to act on: rack1, rack[01-16], pdu[1-4,7], a comma list, all")
      ->type_name("NAMES");
  app.add_option(
         "--parallel", o.parallel,
         "Controllers worked on at once when there are several (default: all, as far as the "
         "system's open-file limit allows)")
      ->type_name("N");
}

// The subcommands that are asked after the parse whether they were met. The pointers belong to the
// CLI::App they were added to and are valid only while it lives. The two lists pair a subcommand
// with its CommandName, so ChosenCommand can loop over them.
struct Commands {
  CLI::App* status;
  std::vector<std::pair<CLI::App*, CommandName>> outletCommands;
  std::vector<std::pair<CLI::App*, CommandName>> fileCommands;
  CLI::App* script;
  CLI::App* reset;
  CLI::App* resetNames;
  CLI::App* resetAll;
};

// Adds one of the commands that switch outlets. They all bind to the same fields of o, which works
// because only what is typed writes a field: "on 3 --no-wait" sets outlets and noWait, although
// off is bound to both as well.
CLI::App* AddOutletCommand(CLI::App& app, const char* name, const char* description,
                           Invocation& o) {
  CLI::App* command = app.add_subcommand(name, description);
  command
      ->add_option("OUTLETS", o.outlets,
                   "Outlet numbers, ranges and names: 3, 1,3,5-7, \"Desk lamp\", all")
      ->required()
      ->type_name("");
  command
      ->add_option("--wait", o.wait,
                   "Seconds to read the status back for the outlets to get there (default 10)")
      ->type_name("SECONDS");
  command->add_flag("--no-wait", o.noWait, "Do not read the status back");
  command->add_flag("--dry-run", o.dryRun,
                    "Read the status and print the requests that would switch, sending none");
  // Compared as std::string, since == on two char pointers would compare addresses. As only cycle
  // gets the option, "zvk on 3 --cycle-pause 4" ends in UnknownOption, which names cycle as its
  // place.
  if (std::string(name) == "cycle") {
    command
        ->add_option("--cycle-pause", o.cyclePause,
                     "Across several controllers: seconds between all off and all on "
                     "(default 5)")
        ->type_name("SECONDS");
  }
  return command;
}

Commands AddCommands(CLI::App& app, Invocation& o) {
  Commands c{};
  c.status = app.add_subcommand(
      "status", "Print the controller name, the model, and each outlet's name, on/off, locked");
  c.outletCommands = {
      {AddOutletCommand(app, "on", "Switch outlets on (the controller's own on)", o),
       CommandName::On},
      {AddOutletCommand(app, "off", "Switch outlets off", o), CommandName::Off},
      {AddOutletCommand(app, "toggle", "Switch outlets to the other state", o),
       CommandName::Toggle},
      {AddOutletCommand(app, "cycle", "Turn outlets off and on again", o), CommandName::Cycle}};
  c.script = app.add_subcommand("script", "Start the controller's script at a line");
  c.script->add_option("LINE", o.line, "Line number, 000 to 127")->required()->type_name("");
  c.script->add_flag("--dry-run", o.dryRun, "Print the request, sending none");
  c.reset = app.add_subcommand("reset", "Return the controller to factory defaults");
  c.resetNames = c.reset->add_subcommand("names", "Controller name, outlet names, links");
  c.resetAll = c.reset->add_subcommand(
      "all",
      "Every setting, network included: outlets off, names, links, power recovery, delays, "
      "AutoPing, users, network (about 23 s)");
  CLI::App* controllers =
      app.add_subcommand("controllers", "List the named controllers, aliases and groups");
  CLI::App* login = app.add_subcommand(
      "login", "Ask for a named controller's password and keep it in the secret store");
  CLI::App* logout =
      app.add_subcommand("logout", "Forget the password the secret store keeps for a controller");
  for (CLI::App* which : {login, logout}) {
    which->add_option("NAME", o.controllerName, "The controller's name in the controllers file")
        ->required()
        ->type_name("");
  }
  CLI::App* watch = app.add_subcommand("watch", "What zvkd's watches of devices are doing");
  // Without this a bare "zvk watch" would pass the parse, match nothing in ChosenCommand and come
  // out as ResetNames.
  watch->require_subcommand(1);
  CLI::App* watchStatus = watch->add_subcommand("status", "Every watch: its state, cycles, why");
  CLI::App* watchTest = watch->add_subcommand(
      "test", "Probe the watch's device once and say what zvkd would do; switches nothing");
  CLI::App* watchReset = watch->add_subcommand(
      "reset", "Forgive a watch its cycles, so one that gave up cycles again");
  for (CLI::App* which : {watchTest, watchReset}) {
    which->add_option("NAME", o.watchName, "The watch's name in the controllers file")
        ->required()
        ->type_name("");
  }
  c.fileCommands = {
      {controllers, CommandName::Controllers}, {login, CommandName::Login},
      {logout, CommandName::Logout},           {watchStatus, CommandName::WatchStatus},
      {watchTest, CommandName::WatchTest},     {watchReset, CommandName::WatchReset}};
  // Set before the parse, so it stays when --link-base is not typed and is replaced when it is.
  o.linkBaseAddress = kDefaultLinkBaseAddress;
  // On reset itself, so that its help shows them; "reset names --yes" passes them up.
  c.reset->add_flag("--yes", o.yes, "Do not ask for confirmation");
  c.reset->add_flag("--dry-run", o.dryRun,
                    "Read the status and list the posts (method, path, body), sending none");
  c.reset
      ->add_option("--link-base", o.linkBaseAddress,
                   "Web address the default user links point to (default " +
                       std::string(kDefaultLinkBaseAddress) + ")")
      ->type_name("URL");
  // Options of zvk itself may follow the command; "all" needs no quoting in any case.
  for (CLI::App* sub : app.get_subcommands({})) sub->fallthrough();
  c.reset->fallthrough();
  // The loop above reaches only the direct commands, so the nested ones are listed by hand. In
  // "reset names --yes --json", --yes goes up from names to reset, and --json goes on up to zvk
  // itself. A new nested command belongs in this list.
  for (CLI::App* sub : {c.resetNames, c.resetAll, watchStatus, watchTest, watchReset}) {
    sub->fallthrough();
  }
  return c;
}

// Relies on the parse and ParseInvocation's checks: a command was met, and reset or watch came
// with its second word. The last line returns ResetNames for whatever matched nothing above it, so
// a new command needs an entry in one of the lists or a test of its own here.
CommandName ChosenCommand(const Commands& c) {
  if (c.status->parsed()) return CommandName::Status;
  for (const auto& [app, name] : c.outletCommands) {
    if (app->parsed()) return name;
  }
  for (const auto& [app, name] : c.fileCommands) {
    if (app->parsed()) return name;
  }
  if (c.script->parsed()) return CommandName::Script;
  if (c.resetAll->parsed()) return CommandName::ResetAll;
  return CommandName::ResetNames;
}

// Begins with a space because it is appended straight to a finished sentence.
constexpr const char* kUsageLine =
    " Usage: zvk [OPTIONS] COMMAND [OUTLETS|LINE|NAME] [OPTIONS OF THE COMMAND]; zvk --help lists "
    "them.";

// The commands that take an option, as a list a sentence can hold: "on, off, toggle and cycle".
std::string CommandsTaking(CLI::App& app, const std::string& option) {
  std::vector<std::string> names;
  // The empty filter makes get_subcommands return every declared subcommand, not just those met in
  // the parse. One nested level is searched as well, and a match there is listed with its parent,
  // in the form "watch test".
  for (CLI::App* sub : app.get_subcommands({})) {
    if (sub->get_option_no_throw(option) != nullptr) names.push_back(sub->get_name());
    for (CLI::App* nested : sub->get_subcommands({})) {
      if (nested->get_option_no_throw(option) != nullptr) {
        names.push_back(sub->get_name() + " " + nested->get_name());
      }
    }
  }
  std::string list;
  // For --no-wait there are four names: i = 1 and 2 get a comma before them, and i = 3, the last,
  // gets " and ". A single name stands alone, and no names give an empty string, which
  // UnknownOption takes as "no command has it".
  for (std::size_t i = 0; i < names.size(); ++i) {
    list += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  }
  return list;
}

// An option zvk does not know: one of a command's, given before its command, or none at all.
ControlError UnknownOption(CLI::App& app, const std::string& option) {
  // Cuts off a value typed with the option: "--wait=5" becomes "--wait". Without a "=", find gives
  // npos and substr keeps the whole text.
  const std::string name = option.substr(0, option.find('='));
  const std::string commands = CommandsTaking(app, name);
  if (!commands.empty()) {
    // The first command ends at the first comma or space, so "on, off, toggle and cycle" gives
    // "on" and the message shows "zvk on ... --wait".
    const std::string example = commands.substr(0, commands.find_first_of(", "));
    return Usage(name + " is an option of " + commands +
                 ": write it after the command, as in "
                 "\"zvk " +
                 example + " ... " + name + "\"." + kUsageLine);
  }
  return Usage("zvk has no option " + name + "." + kUsageLine);
}

// What a command lacks, said as what to give.
ControlError Missing(CLI::App& app, const std::string& what) {
  std::string command;
  // Called without a filter, get_subcommands gives only the commands met in the parse; the last of
  // them stays.
  for (CLI::App* sub : app.get_subcommands()) command = sub->get_name();
  if (what.starts_with("OUTLETS")) {
    // "on" and "off" need a verb in front of them, while "toggle" and "cycle" are verbs already.
    const std::string verb = command == "on" || command == "off" ? "switch " + command : command;
    return Usage("Say which outlets to " + verb + ": numbers, ranges, names or all, as in \"zvk " +
                 command + " 1,3,5-7\"." + kUsageLine);
  }
  if (what.starts_with("LINE")) {
    return Usage("Say at which line the script starts, 000 to 127, as in \"zvk script 002\"." +
                 std::string(kUsageLine));
  }
  if (what.starts_with("NAME")) {
    return Usage("Name the controller as the controllers file calls it, as in \"zvk " + command +
                 " rack1\"." + kUsageLine);
  }
  return Usage(what + "." + kUsageLine);
}

// CLI11's words for a parse error, made into a sentence that says what to do.
ControlError UsageFrom(CLI::App& app, const CLI::ParseError& e,
                       const std::vector<std::string>& remaining) {
  // The cases are told apart by the wording of CLI11's messages. A message that matches none of
  // them is still reported, in CLI11's own words with the usage line after it.
  const std::string what = e.what();
  if (what.find("subcommand is required") != std::string::npos) {
    return Usage("Say which reset: names or all.");
  }
  // Comes before the test for a missing argument: in "zvk on --foo" both the outlets are missing
  // and the option is unknown, and the option is what gets reported.
  if (!remaining.empty() && remaining.front().starts_with("-")) {
    return UnknownOption(app, remaining.front());
  }
  if (what.ends_with(" is required")) return Missing(app, what);
  return Usage(what + "." + kUsageLine);
}

}  // namespace

// Refuses in turn what is no number, what is below the lower bound, what is over a day and, where
// zero is not allowed, what comes to less than 1 ms. So "15" gives 15000 ms, "0" gives 0 ms or
// throws depending on zeroAllowed, and "86401" throws either way.
std::chrono::milliseconds ParseSeconds(const std::string& option, const std::string& text,
                                       bool zeroAllowed) {
  const std::optional<double> number = ParseSecondsNumber(text);
  if (!number) {
    throw Usage(option + " takes a number of seconds, such as 15; \"" + text + "\" is none.");
  }
  const double seconds = *number;
  if (zeroAllowed ? seconds < 0 : seconds <= 0) {
    throw Usage(option +
                (zeroAllowed ? " must be 0 seconds or more." : " must be more than 0 seconds."));
  }
  if (seconds > 86400) throw Usage(option + " must be at most 86400 seconds (a day).");
  // A limit that rounds to no time at all would be no limit.
  if (!zeroAllowed && Milliseconds(seconds).count() < 1) {
    throw Usage(option + " must be at least 0.001 seconds (1 ms).");
  }
  return Milliseconds(seconds);
}

std::optional<Invocation> ParseInvocation(const std::vector<std::string>& arguments,
                                          std::ostream& out) {
  CLI::App app{"zvk: operate a network power controller from scripts and terminals."};
  app.name("zvk");
  app.footer(kFooter);
  // Keeps unknown words in app.remaining() instead of failing the parse, so that the checks
  // further down can word the error.
  app.allow_extras();
  Invocation invocation;
  bool version = false;
  app.add_flag("--version", version, "Print the version and end");
  AddGlobalOptions(app, invocation.global);
  const Commands commands = AddCommands(app, invocation);
  try {
    // CLI11 takes the arguments from the back of the vector, so they are handed over reversed:
    // "on", "3" goes in as "3", "on".
    app.parse(std::vector<std::string>(arguments.rbegin(), arguments.rend()));
  } catch (const CLI::CallForHelp&) {
    // CallForHelp derives from ParseError, so its handler has to come first, or a request for help
    // would be reported as a usage error.
    out << app.help("", CLI::AppFormatMode::All);
    return std::nullopt;
  } catch (const CLI::ParseError& e) {
    throw UsageFrom(app, e, app.remaining());
  }
  // Tested before the checks for leftover words and a missing command, so "zvk --version" needs no
  // command. Errors of the parse itself still come first: "zvk --version on" is told that its
  // outlets are missing.
  if (version) {
    out << "zvk " << kZvkVersion << "\n";
    return std::nullopt;
  }
  const std::vector<std::string> rest = app.remaining();
  const bool anyCommand = !app.get_subcommands().empty();
  // Only the first leftover word is reported. Before any command was met it is taken for a
  // mistyped command, after one for a surplus argument.
  if (!rest.empty()) {
    if (rest.front().starts_with("-")) throw UnknownOption(app, rest.front());
    if (!anyCommand) {
      throw Usage("unknown command '" + rest.front() + "'; the commands are " + kCommands + ".");
    }
    throw Usage("'" + rest.front() + "' is one argument too many.");
  }
  if (!anyCommand) throw Usage(std::string("Say what to do; the commands are ") + kCommands + ".");
  // CLI11 is not told that reset needs a second word, so it is checked here; otherwise
  // ChosenCommand would answer ResetNames for a bare "zvk reset".
  if (commands.reset->parsed() && !commands.resetNames->parsed() && !commands.resetAll->parsed()) {
    throw Usage("Say which reset: names or all.");
  }
  invocation.command = ChosenCommand(commands);
  return invocation;
}

}  // namespace zvk
