// zvk over the named controllers of the controllers file.
#include "cli/Fleet.h"

#include <istream>
#include <ostream>

#include "cli/Commands.h"
#include "cli/Credentials.h"
#include "cli/Render.h"
#include "fleet/Targets.h"
#include "link/CodePage.h"
#include "platform/Paths.h"
#include "settings/PasswordFile.h"

namespace zvk {
namespace {

using Json = nlohmann::ordered_json;

// The commands whose outlet argument may also name controllers. FileForRun, Targets and
// FleetMembers look for names in it only for these.
bool TakesOutlets(CommandName command) {
  return command == CommandName::On || command == CommandName::Off ||
         command == CommandName::Toggle || command == CommandName::Cycle;
}

ControllersFile Load(const std::filesystem::path& path) {
  try {
    return LoadControllersFile(path);
  } catch (const ControllersFileError& e) {
    // The excerpt travels with the error, beside the sentence itself.
    throw Usage(e.what(), e.Excerpt());
  }
}

std::filesystem::path FilePath(const GlobalOptions& o) {
  return o.controllersFile.empty() ? DefaultControllersFile()
                                   : std::filesystem::path(o.controllersFile);
}

// The file, when the run may refer to it: always with -c or --controllers, otherwise only
// where it exists and the outlet argument holds more than numbers.
std::optional<ControllersFile> FileForRun(const Invocation& invocation) {
  const GlobalOptions& o = invocation.global;
  if (!o.controllers.empty() || !o.controllersFile.empty()) return Load(FilePath(o));
  // "1,3-5" holds only digits and separators, so the file is not even looked for. Any letter, as
  // in "all" or an outlet's name, makes it worth checking.
  if (!TakesOutlets(invocation.command) ||
      invocation.outlets.find_first_not_of("0123456789,- ") == std::string::npos) {
    return std::nullopt;
  }
  std::error_code error;
  // The overload with an error code does not throw: a path that cannot be checked counts as no
  // file, and the run goes on with one controller.
  if (!std::filesystem::exists(FilePath(o), error)) return std::nullopt;
  return Load(FilePath(o));
}

std::vector<Target> Targets(const Invocation& invocation, const ControllersFile& file) {
  std::optional<std::vector<Target>> named;
  try {
    if (TakesOutlets(invocation.command)) named = OutletTargets(invocation.outlets, file);
    // Without -c only names in the outlet argument count. If there are none the list is empty,
    // which FleetMembers takes as a sign to fall back to one controller.
    if (invocation.global.controllers.empty()) return named.value_or(std::vector<Target>{});
    if (named) {
      throw Usage("Name the controllers with -c or in the outlets, not both.");
    }
    std::vector<Target> targets;
    for (const std::string& name : SelectControllers(invocation.global.controllers, file)) {
      // Each selected controller gets the whole outlet text: two controllers and "1,2" make two
      // targets, both with "1,2".
      targets.push_back({name, invocation.outlets});
    }
    return targets;
  } catch (const std::invalid_argument& e) {
    throw Usage(e.what());
  }
}

// How many controllers are worked on at once: every one the process's descriptors allow, unless
// --parallel says fewer.
std::size_t Parallel(const std::string& text) {
  if (text.empty()) return Loop::MostAtOnce();
  std::size_t used = 0;
  long value = 0;
  try {
    value = std::stol(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  // `used` is how many characters stol read. "8x" reads 1 of 2 and is refused, "abc" throws and
  // leaves 0, and "0" fails the range.
  if (used == 0 || used != text.size() || value < 1 || value > 100000) {
    throw Usage("--parallel takes a number of controllers from 1 to 100000.");
  }
  // Asking for more than the process can hold is no error: 500 where the limit is 200 works on 200
  // at once.
  return std::min(static_cast<std::size_t>(value), Loop::MostAtOnce());
}

Json OutcomeJson(const FleetOutcome& outcome) {
  return NamedResultJson(outcome.name, outcome.result, outcome.Failure());
}

// The command on every member, and what an interruption left; a cycle over several controllers
// goes as one.
CycleOutcome RunMembers(const Invocation& invocation, const std::vector<FleetMember>& members,
                        const CliEnvironment& environment, const ResetProgress& progress) {
  // Parsed before the loop exists, so a bad --parallel is reported before any request goes out.
  const std::size_t atOnce = Parallel(invocation.global.parallel);
  Loop loop(environment.interrupt, environment.pause);
  // A cycle on a single member takes the ordinary path below, where --dry-run and --no-wait remain
  // allowed.
  if (invocation.command == CommandName::Cycle && members.size() > 1) {
    const std::chrono::milliseconds wait = invocation.noWait
                                               ? std::chrono::milliseconds(0)
                                               : ParseSeconds("--wait", invocation.wait, true);
    const std::chrono::milliseconds pause =
        ParseSeconds("--cycle-pause", invocation.cyclePause, true);
    // A wait of 0 is refused however it was given, by --no-wait or by --wait itself.
    if (invocation.dryRun || wait.count() == 0) {
      throw Usage(
          "A cycle across controllers switches, waits and checks: it takes neither "
          "--dry-run nor --no-wait.");
    }
    return CycleTogether(loop, members, atOnce, wait, pause);
  }
  CycleOutcome run;
  run.members = RunOnEach(loop, members, atOnce, [&](AsyncLink& link, const FleetMember& member) {
    // Each member works from its own copy, narrowed to its own outlets, because several run at
    // once from the same invocation. RunCommand copies it again, so this local may end when the
    // lambda returns.
    Invocation one = invocation;
    one.outlets = member.outlets;
    ResetProgress named;
    named.step = [&](const std::string& text) { progress.step(member.name + ": " + text); };
    named.problem = [&](const std::string& text) { progress.problem(member.name + ": " + text); };
    return RunCommand(one, link, member.connection, environment, named);
  });
  // Looked at after every member has ended. The interruption is added beside the members' results
  // and does not replace them.
  if (environment.interrupt.Requested()) {
    run.interruption = ControlError(
        FailureKind::Interrupted,
        environment.interrupt.Sentence() + ": each controller's result says how far it got.");
  }
  return run;
}

// Says only where the password comes from, never the password. A variable is named before a file,
// and the secret store is what remains when neither is set.
std::string PasswordSource(const NamedController& c) {
  if (!c.passwordEnv.empty()) return "$" + c.passwordEnv;
  if (!c.passwordFile.empty()) return "file " + c.passwordFile;
  return "secret store";
}

}  // namespace

// An empty optional means the invocation is not for a fleet, and RunCli then runs it on one
// controller. Mistakes in the names are thrown as usage errors.
std::optional<FleetRun> FleetMembers(const Invocation& invocation,
                                     const CliEnvironment& environment) {
  const std::optional<ControllersFile> file = FileForRun(invocation);
  if (!file) return std::nullopt;
  const std::vector<Target> targets = Targets(invocation, *file);
  if (targets.empty()) {
    // Words that name nothing of the file, and no controller to take them as outlet names of:
    // the word is the mistake, not a missing address.
    if (invocation.global.address.empty() && TakesOutlets(invocation.command) &&
        !HasSavedController(environment)) {
      if (const std::string unknown = UnknownNames(invocation.outlets, *file); !unknown.empty()) {
        throw Usage(unknown);
      }
    }
    return std::nullopt;
  }
  const GlobalOptions& o = invocation.global;
  if (!o.address.empty() || !o.port.empty() || !o.user.empty()) {
    throw Usage(
        "Named controllers bring their own address and user: leave out --address, "
        "--port and --user.");
  }
  const std::chrono::milliseconds timeout = ParseSeconds("--timeout", o.timeout, false);
  FleetRun run{{}, file->auditLog};
  for (const Target& target : targets) {
    run.members.push_back(
        {target.controller,
         ConnectionFor(*file->Find(target.controller), environment.secrets, timeout),
         target.outlets});
  }
  return run;
}

int RunFleet(const Invocation& invocation, const FleetRun& fleet, const CliEnvironment& environment,
             std::istream& in, std::ostream& out, std::ostream& err) {
  const std::vector<FleetMember>& members = fleet.members;
  const bool json = invocation.global.json;
  if (invocation.command == CommandName::ResetNames ||
      invocation.command == CommandName::ResetAll) {
    // Asked once for the whole fleet, before any member is touched; one refusal stops them all.
    ConfirmReset(invocation, environment, in, err);
  }
  ResetProgress progress;
  if (!json) {
    progress.step = [&](const std::string& text) {
      out << EscapeControls(text) << "\n" << std::flush;
    };
    progress.problem = [&](const std::string& text) { err << EscapeControls(text) << "\n"; };
  }
  const AuditTrail audit("zvk", ChosenAuditFile(invocation.global.auditLog, fleet.auditLog));
  if (ChangesController(invocation)) OpenBeforeChanging(audit);
  environment.interrupt.Catch();
  const CycleOutcome run = RunMembers(invocation, members, environment, progress);
  const std::vector<FleetOutcome>& outcomes = run.members;

  // From here on the status is only raised, so the worst outcome wins: one member that failed (1)
  // and one that was refused (3) give 3.
  int status = run.interruption ? ExitStatus(run.interruption->Kind()) : 0;
  // Every member's record kept before anything says an action went well.
  if (ChangesController(invocation)) {
    for (const FleetOutcome& outcome : outcomes) {
      const Result* result = outcome.result ? &*outcome.result : nullptr;
      // Passes the thrown `failure` and not Failure(), since CommandRecord looks into the result
      // for a failure by itself.
      if (!KeepRecord(audit, CommandRecord(invocation, outcome.name, result, outcome.failure), err,
                      "zvk: ")
               .empty()) {
        status = std::max(status, 1);
      }
    }
  }
  Json results = Json::array();
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const FleetOutcome& outcome = outcomes[i];
    const auto failure = outcome.Failure();
    if (failure) status = std::max(status, ExitStatus(failure->Kind()));
    // "all" left locked outlets as they are: said, and a refusal of those.
    const auto* switched = outcome.result ? std::get_if<SwitchResult>(&*outcome.result) : nullptr;
    const std::string note = switched != nullptr ? LockedNote(*switched) : "";
    if (!note.empty()) status = std::max(status, ExitStatus(FailureKind::Refused));
    // The statuses above are worked out before this branch, so text and JSON runs end with the
    // same exit status.
    if (json) {
      results.push_back(OutcomeJson(outcome));
      continue;
    }
    if (outcome.result) {
      // Pairs outcome and member by index, so RunMembers has to return its outcomes in the order
      // of `members`.
      for (const std::string& line : HumanLines(*outcome.result, members[i].connection)) {
        out << outcome.name << ": " << line << "\n";
      }
    }
    if (!note.empty()) err << ErrorLine(outcome.name + ": " + note) << "\n";
    if (failure) {
      // A sentence that already names the controller needs no prefix of it.
      const std::string said = failure->what();
      // The space in the test keeps names apart. For a controller "rack", "rack is busy" stays as
      // it is, while "rack2 is busy" becomes "rack: rack2 is busy".
      err << ErrorLine(said.starts_with(outcome.name + " ") ? said : outcome.name + ": " + said)
          << "\n";
    }
  }
  if (json) {
    // After an interruption the error document is the base and the results are added to it, so
    // what each member reached is still reported.
    Json document = run.interruption ? ErrorDocument(*run.interruption) : Json::object();
    document["results"] = results;
    out << document.dump() << "\n";
  } else if (run.interruption) {
    err << ErrorLine(run.interruption->what()) << "\n";
  }
  return status;
}

ControllersFile ChosenControllersFile(const GlobalOptions& options) {
  return Load(FilePath(options));
}

// Listing the controllers needs only the file and returns early. Login and logout go on to find
// one controller and then need a secret store.
int RunFileCommand(const Invocation& invocation, const CliEnvironment& environment,
                   std::istream& in, std::ostream& out) {
  const ControllersFile file = Load(FilePath(invocation.global));
  if (invocation.command == CommandName::Controllers) {
    if (invocation.global.json) {
      Json controllers = Json::array();
      for (const NamedController& c : file.controllers) {
        controllers.push_back({{"name", c.name},
                               {"address", c.address},
                               {"port", c.port == 0 ? Json(nullptr) : Json(c.port)},
                               {"user", c.user},
                               {"password", PasswordSource(c)}});
      }
      out << Json{{"controllers", controllers}, {"aliases", file.aliases}, {"groups", file.groups}}
                 .dump()
          << "\n";
      return 0;
    }
    for (const NamedController& c : file.controllers) {
      // Text from the file may hold any character: a terminal sees none as a command.
      out << EscapeControls(c.name) << "  " << EscapeControls(c.address)
          << (c.port != 0 ? " port " + std::to_string(c.port) : "") << "  user "
          << EscapeControls(c.user) << "  password from " << EscapeControls(PasswordSource(c))
          << "\n";
    }
    for (const auto& [alias, target] : file.aliases) {
      out << EscapeControls(alias) << " = " << EscapeControls(target) << "\n";
    }
    for (const auto& [group, members] : file.groups) {
      out << EscapeControls(group) << " =";
      for (const std::string& member : members) out << " " << EscapeControls(member);
      out << "\n";
    }
    return 0;
  }

  const NamedController* controller = file.Find(invocation.controllerName);
  if (controller == nullptr) {
    try {
      // Called only for the error it throws. If the word does select something without being a
      // controller's own name, nothing is thrown and the sentence below is used instead.
      SelectControllers(invocation.controllerName, file);  // throws, naming the controllers
    } catch (const std::invalid_argument& e) {
      throw Usage(e.what());
    }
    throw Usage("No controller is called \"" + invocation.controllerName + "\".");
  }
  if (environment.secrets == nullptr) throw Usage("No secret store is at hand.");
  try {
    if (invocation.command == CommandName::Logout) {
      // Clear and Store use the same key and the name found in the file, so logout removes just
      // what login stored.
      environment.secrets->Clear(kControllersSecretKey, controller->name);
      out << "The secret store no longer keeps a password for " << controller->name << ".\n";
      return 0;
    }
    std::string password;
    const std::string prompt = "Password for " + controller->user + "@" + controller->name + ": ";
    // A terminal goes first even with --password-stdin, so typed passwords are not echoed. A plain
    // line is read only when the option is given and there is no terminal.
    if (invocation.global.passwordFromStdin && environment.terminal == nullptr) {
      try {
        password = ReadPasswordLine(in, "standard input");
      } catch (const std::invalid_argument& e) {
        throw Usage(e.what());
      }
    } else if (environment.terminal != nullptr) {
      password = environment.terminal->ReadSecret(prompt);
    } else {
      throw Usage(
          "zvk login asks for the password on a terminal, or reads it with "
          "--password-stdin.");
    }
    if (password.empty()) throw Usage("An empty password is not kept.");
    environment.secrets->Store(kControllersSecretKey, controller->name, password);
    out << "The secret store keeps the password for " << controller->name << ".\n";
    return 0;
  } catch (const NoSecretService&) {
    // The library's words here are D-Bus's; what the user needs is what to do without one.
    throw ControlError(FailureKind::Controller,
                       "No secret store is running here (such as the desktop's keyring), so zvk "
                       "cannot keep " +
                           controller->name +
                           "'s password. Without one, name an environment variable with "
                           "password_env, or a file only you may read with password_file, in "
                           "controller." +
                           controller->name + " of " + PathText(file.path) + ".");
  } catch (const SecretStoreError& e) {
    // Like a missing service, a store that fails is not a usage error: both end with exit status
    // 1.
    throw ControlError(FailureKind::Controller, e.what());
  }
}

}  // namespace zvk
