// zvk over the named controllers of a controllers file: several simulators on loopback.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "fleet/Fleet.h"
#include "support/CliFixture.h"
#include "support/Environment.h"
#include "support/FakeSecretStore.h"
#include "support/RawListener.h"
#include "support/TempDir.h"

namespace zvk {
namespace {

using Json = nlohmann::json;
using test::Outcome;

class CliFleetTest : public test::CliFixture {
 protected:
  // The simulators start first because the file needs their ports. The password reaches zvk
  // through the RACK_PW variable that every rack names, so it must be set before a command runs.
  CliFleetTest() {
    for (int i = 0; i < 2; ++i) {
      racks_.push_back(std::make_unique<sim::SimServer>(
          sim::SimConfig{9, "admin", "secret", std::chrono::milliseconds(600)}));
      racks_.back()->Start();
    }
    test::SetEnvironment("RACK_PW", "secret");
    WriteFile("");
  }
  ~CliFleetTest() override { test::UnsetEnvironment("RACK_PW"); }

  // rack1 is the fixture's simulator, rack2 and rack3 two more; `extra` adds to the file,
  // `top` goes before its tables.
  void WriteFile(const std::string& extra, const std::string& top = "") {
    // In TOML a key after a table header belongs to that table, so a top-level key such as
    // audit_log has to come first. Each call replaces the whole file; `extra` may open tables of
    // its own, but not a second [group].
    std::string text = top;
    const int ports[] = {sim_.Port(), racks_[0]->Port(), racks_[1]->Port()};
    for (int i = 0; i < 3; ++i) {
      text += "[controller.rack" + std::to_string(i + 1) +
              "]\naddress = \"127.0.0.1:" + std::to_string(ports[i]) +
              "\"\npassword_env = \"RACK_PW\"\n";
    }
    text += extra + "\n[group]\ndb1 = [\"rack1:3\", \"rack2:3\"]\n";
    test::TempDir::Write(file_, text);
  }
  Outcome Fleet(std::vector<std::string> arguments) {
    // The file option goes in front of the caller's words, so {"-c", "rack2", "status"} runs as
    // --controllers, the path, -c rack2 status.
    arguments.insert(arguments.begin(), {"--controllers", file_.string()});
    return Zvk(arguments);
  }
  // Keeps the switching requests in the order they arrived and drops the others, so a status read
  // that zvk makes for checking does not disturb the comparison.
  static std::vector<std::string> Commands(const sim::SimServer& server) {
    std::vector<std::string> commands;
    for (const auto& r : server.Requests()) {
      if (r.target.starts_with("/outlet")) commands.push_back(r.target);
    }
    return commands;
  }

  test::TempDir dir_;
  std::filesystem::path file_ = dir_.Path() / "controllers.toml";
  std::vector<std::unique_ptr<sim::SimServer>> racks_;
};

// The file's audit_log keeps one record per controller, each with its own outcome.
TEST_F(CliFleetTest, ACycleAcrossControllersKeepsARecordForEachMember) {
  const std::filesystem::path audit = dir_.Path() / "audit.jsonl";
  // The generic form writes forward slashes; a backslash in a Windows path would start an escape
  // inside a TOML string.
  WriteFile("", "audit_log = \"" + audit.generic_string() + "\"\n");
  const Outcome cycled = Fleet({"cycle", "db1", "--cycle-pause", "0"});
  EXPECT_EQ(cycled.exit, 0) << cycled.err;
  std::istringstream lines(test::TempDir::Read(audit));
  std::vector<Json> records;
  for (std::string line; std::getline(lines, line);) records.push_back(Json::parse(line));
  // The group has one member on each of two controllers, so the single command must leave two
  // records, in the group's order.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["controller"], "rack1");
  EXPECT_EQ(records[0]["action"], "cycle");
  EXPECT_EQ(records[0]["outlets"], Json::array({3}));
  EXPECT_EQ(records[0]["outcome"], "ok");
  EXPECT_EQ(records[1]["controller"], "rack2");
  EXPECT_EQ(records[1]["outlets"], Json::array({3}));
  EXPECT_EQ(records[1]["outcome"], "ok");
}

// "rack3,rack[1-2]" expands to rack3, rack1, rack2, and the results keep that order although the
// file lists rack1 first.
TEST_F(CliFleetTest, SelectedControllersAnswerInTheOrderGiven) {
  // A name set in the device shows that "controller" holds the file's name and "controllerName"
  // the device's own.
  racks_[1]->Controller().Modify([](sim::SimState& s) { s.controllerName = "Rack Three"; });
  const Outcome json = Fleet({"-c", "rack3,rack[1-2]", "--json", "status"});
  EXPECT_EQ(json.exit, 0) << json.err;
  const Json results = Json::parse(json.out)["results"];
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0]["controller"], "rack3");
  EXPECT_EQ(results[0]["controllerName"], "Rack Three");
  EXPECT_EQ(results[0]["ok"], true);
  EXPECT_EQ(results[1]["controller"], "rack1");
  EXPECT_EQ(results[2]["outlets"].size(), 8u);

  const Outcome human = Fleet({"-c", "rack2", "status"});
  EXPECT_TRUE(
      human.out.starts_with("rack2: Lab Rack A: Larkspur Switch IV\n"
                            "rack2:  1  Web server                  on\n"))
      << human.out;
}

// A server fed by two controllers is cycled as one: every member off, checked, then every
// member on; never each controller's own cycle.
TEST_F(CliFleetTest, AGroupCycleDropsEveryMemberBeforeAnyComesBack) {
  const Outcome run = Fleet({"cycle", "db1", "--cycle-pause", "2"});
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(run.out,
            "rack1:  3  Switch                      on\n"
            "rack2:  3  Switch                      on\n");
  EXPECT_EQ(Commands(sim_), (std::vector<std::string>{"/outlet?3=OFF", "/outlet?3=ON"}));
  EXPECT_EQ(Commands(*racks_[0]), (std::vector<std::string>{"/outlet?3=OFF", "/outlet?3=ON"}));
  // The starting values are the extremes, so the first real time replaces each. The times from
  // both simulators can be compared because they run in this process on one steady clock.
  std::chrono::steady_clock::time_point lastOff{},
      firstOn = std::chrono::steady_clock::time_point::max();
  for (const sim::SimServer* server : {&sim_, racks_[0].get()}) {
    for (const auto& r : server->Requests()) {
      if (r.target == "/outlet?3=OFF") lastOff = std::max(lastOff, r.received);
      if (r.target == "/outlet?3=ON") firstOn = std::min(firstOn, r.received);
    }
  }
  // The latest OFF on either rack must precede the earliest ON on either. A cycle done rack by
  // rack would send rack1's ON before rack2's OFF and fail here.
  EXPECT_LT(lastOff, firstOn);
  EXPECT_NE(std::find(slept_.begin(), slept_.end(), std::chrono::seconds(2)), slept_.end());
  // The last simulator is rack3, which is not in db1 and must receive no command.
  EXPECT_TRUE(Commands(*racks_[1]).empty());
}

TEST_F(CliFleetTest, AGroupIsOffOnlyWhenEveryMemberIs) {
  // rack2 answers but keeps its outlet on, so the wait runs out for it alone. The exit code is 1
  // even though rack1 did as asked.
  racks_[0]->Controller().Modify([](sim::SimState& s) { s.ignoresSwitching = true; });
  const Outcome run = Fleet({"off", "db1", "--wait", "0.6"});
  EXPECT_EQ(run.exit, 1);
  EXPECT_EQ(run.err,
            "zvk: rack2: The controller did not reach the requested state within "
            "0.6 s.\n");
  // Index 2 is outlet 3, as the simulator's outlets count from zero.
  EXPECT_FALSE(sim_.Controller().State().outlets[2].on) << "rack1 still went off";
}

// A dead controller and a hanging one cost their own time-outs; the others answer.
TEST_F(CliFleetTest, DeadAndHangingControllersFailAlone) {
  sim::SimServer hanging({9, "admin", "secret"});
  hanging.Start();
  hanging.SetHang(true);
  const int closed = test::UnusedLoopbackPort();
  WriteFile("[controller.rack4]\naddress = \"127.0.0.1:" + std::to_string(closed) +
            "\"\npassword_env = \"RACK_PW\"\n[controller.rack5]\naddress = \"127.0.0.1:" +
            std::to_string(hanging.Port()) + "\"\npassword_env = \"RACK_PW\"\n");
  const Outcome run = Fleet({"-c", "all", "--json", "--timeout", "0.5", "status"});
  // Released before the checks, because a failed ASSERT leaves the test at once.
  hanging.SetHang(false);
  // Two failures out of five make the whole command exit with 1, yet the JSON still carries a
  // result for every controller, in the file's order.
  EXPECT_EQ(run.exit, 1);
  const Json results = Json::parse(run.out)["results"];
  ASSERT_EQ(results.size(), 5u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(results[i]["ok"], true) << i;
  EXPECT_EQ(results[3]["error"]["kind"], "network");
  EXPECT_EQ(results[3]["error"]["message"], "Cannot connect to the controller at 127.0.0.1 port " +
                                                std::to_string(closed) +
                                                ": the connection was refused.");
  EXPECT_EQ(results[4]["error"]["message"], "The controller at 127.0.0.1 port " +
                                                std::to_string(hanging.Port()) +
                                                " did not answer within 500 ms.");
}

TEST_F(CliFleetTest, TheFileAndItsPasswordsAreManaged) {
  test::FakeSecretStore secrets;
  // Only the address of a local is handed over, so commands that use the store must run before
  // this test returns.
  environment_.secrets = &secrets;
  // rack4 names neither password_env nor password_file, which sends zvk to the secret store for
  // its password.
  WriteFile("[controller.rack4]\naddress = \"https://127.0.0.1:1\"\nuser = \"ops\"\n");
  const Outcome listed = Fleet({"controllers", "--json"});
  EXPECT_EQ(listed.exit, 0) << listed.err;
  const Json file = Json::parse(listed.out);
  EXPECT_EQ(file["controllers"][3]["name"], "rack4");
  // The listing tells where the password would come from, not whether one is kept: the store is
  // still empty, and the status command below fails for that reason.
  EXPECT_EQ(file["controllers"][3]["password"], "secret store");
  EXPECT_EQ(file["groups"]["db1"], Json::array({"rack1:3", "rack2:3"}));

  const Outcome missing = Fleet({"-c", "rack4", "status"});
  EXPECT_EQ(missing.exit, 2);
  EXPECT_EQ(missing.err,
            "zvk: No password is kept for rack4: run 'zvk login rack4', or give "
            "password_env or password_file in the controllers file.\n");

  const Outcome login =
      Zvk({"--controllers", file_.string(), "login", "rack4", "--password-stdin"}, "s3cret\n");
  EXPECT_EQ(login.exit, 0) << login.err;
  // Kept under the pair of a shared key and the controller's name, without the newline that ended
  // the input.
  EXPECT_EQ((secrets.secrets[{kControllersSecretKey, "rack4"}]), "s3cret");
  EXPECT_EQ(login.out.find("s3cret"), std::string::npos);
  EXPECT_EQ(Fleet({"logout", "rack4"}).exit, 0);
  EXPECT_TRUE(secrets.secrets.empty());
  // A name that the controllers file lacks is a usage error, 2, unlike the 1 for a store that is
  // not available.
  EXPECT_EQ(Fleet({"login", "rack9"}).exit, 2);

  // Without a secret service, the way to a password is the file's.
  secrets.available = false;
  const Outcome nowhere =
      Zvk({"--controllers", file_.string(), "login", "rack4", "--password-stdin"}, "s3cret\n");
  EXPECT_EQ(nowhere.exit, 1);
  EXPECT_EQ(nowhere.err,
            "zvk: No secret store is running here (such as the desktop's keyring), "
            "so zvk cannot keep rack4's password. Without one, name an environment "
            "variable with password_env, or a file only you may read with "
            "password_file, in controller.rack4 of " +
                file_.string() + ".\n");
}

// What the file names may hold any character; a terminal that lists them sees none as a command.
TEST_F(CliFleetTest, TheListingEscapesControlCharacters) {
  WriteFile(
      "[controller.\"red\\u001b[31m\"]\naddress = \"127.0.0.1\"\n"
      "[alias]\n\"bell\\u0007\" = \"rack1:\\u001b\"\n");
  const Outcome listed = Fleet({"controllers"});
  EXPECT_EQ(listed.exit, 0) << listed.err;
  EXPECT_NE(listed.out.find("red\\x1b[31m  127.0.0.1  user admin"), std::string::npos)
      << listed.out;
  EXPECT_NE(listed.out.find("bell\\x07 = rack1:\\x1b\n"), std::string::npos) << listed.out;
  // Finding the escaped text is not enough: a raw ESC byte anywhere in the output would still act
  // on the terminal.
  EXPECT_EQ(listed.out.find('\x1b'), std::string::npos);
}

TEST_F(CliFleetTest, NamedAndDirectControllersDoNotMix) {
  const Outcome both = Fleet({"-c", "rack1", "--address", "127.0.0.1", "status"});
  EXPECT_EQ(both.exit, 2);
  EXPECT_EQ(both.err,
            "zvk: Named controllers bring their own address and user: leave out "
            "--address, --port and --user.\n");
  // The outlet rack2:1 already names a controller, so -c beside it is refused rather than one of
  // them winning.
  const Outcome twice = Fleet({"-c", "rack1", "on", "rack2:1"});
  EXPECT_EQ(twice.err, "zvk: Name the controllers with -c or in the outlets, not both.\n");
  test::TempDir::Write(file_, "[controller.rack1]\npassword = \"x\"\naddress = \"a\"\n");
  const Outcome broken = Fleet({"-c", "rack1", "status"});
  EXPECT_EQ(broken.exit, 2);
  EXPECT_TRUE(broken.err.starts_with("zvk: " + file_.string() + ":2:12: a password is never read"))
      << broken.err;
}

}  // namespace
}  // namespace zvk
