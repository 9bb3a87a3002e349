// fence_zvk against the in-process simulator, by options and by standard input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QXmlStreamReader>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "SimServer.h"
#include "fence/FenceAgent.h"
#include "support/Environment.h"
#include "support/TempDir.h"

namespace zvk {
namespace {

// What one run of the agent leaves behind. When the parameters came as input lines, err also holds
// the warnings of the parser.
struct Answer {
  int exit;
  std::string out;
  std::string err;
};

// Runs the agent inside the test process against a simulator on the loopback address. Pauses go
// into slept_ instead of being slept, so a test can ask for a delay of 7 s and check it without
// waiting.
class FenceAgentTest : public ::testing::Test {
 protected:
  FenceAgentTest() : sim_({9, "admin", "secret", std::chrono::seconds(3)}) {
    sim_.Start();
    // Outlet 8, at index 7, is locked for every test of this fixture; the refusals below depend on
    // it.
    sim_.Controller().Modify([](sim::SimState& s) { s.outlets[7].locked = true; });
    environment_.pause = [this](std::chrono::milliseconds d) { slept_.push_back(d); };
    environment_.runPasswordScript = RunPasswordScript;
  }

  // Adds the connection options after those of the test. The password comes from a script here, so
  // each call also goes through RunPasswordScript; the doubled backslash leaves \n for the shell's
  // printf.
  Answer ByOptions(std::vector<std::string> arguments) {
    arguments.insert(arguments.end(), {"-a", "127.0.0.1", "-u", std::to_string(sim_.Port()), "-l",
                                       "admin", "--password-script", "printf 'secret\\n'"});
    return Run(ParseFenceOptions(arguments));
  }
  // Adds the connection parameters after the lines of the test. The password stands in quotes,
  // which the parser has to strip before the controller accepts the login.
  Answer ByInput(const std::string& lines) {
    std::vector<std::string> warnings;
    Answer answer =
        Run(ParseFenceInput(lines + "\nipaddr=127.0.0.1\nipport=" + std::to_string(sim_.Port()) +
                                "\nlogin=admin\npasswd=\"secret\"\n",
                            warnings));
    // The warnings are complete before the agent runs, but are put after its own error text.
    for (const auto& w : warnings) answer.err += "warning: " + w + "\n";
    return answer;
  }
  Answer Run(const FenceValues& values) {
    std::ostringstream out, err;
    const int exit = RunFence(values, out, err, environment_);
    return {exit, out.str(), err.str()};
  }
  // Leaves out the reads of the status page, so an empty result means that no outlet was switched.
  std::vector<std::string> Commands() const {
    std::vector<std::string> commands;
    for (const auto& r : sim_.Requests()) {
      if (r.target.starts_with("/outlet")) commands.push_back(r.target);
    }
    return commands;
  }

  sim::SimServer sim_;
  FenceEnvironment environment_;
  std::vector<std::chrono::milliseconds> slept_;
};

TEST_F(FenceAgentTest, EveryActionAnswersAsTheClusterExpects) {
  // The rows share one simulator and build on each other: outlet 2 is switched off by the fourth
  // row, found off by the fifth and switched back on by the sixth. Exit status 2 tells "off" from
  // a failure, which is 1. With "5,router", outlet 5 is off and outlet 2 is on, and the answer is
  // ON; names match without regard to case.
  const struct {
    std::vector<std::string> options;
    int exit;
    std::string out;
    std::string err;
  } cases[] = {
      {{"-o", "status", "-n", "1"}, 0, "Status: ON\n", ""},
      {{"-o", "status", "-n", "5"}, 2, "Status: OFF\n", ""},
      {{"-o", "status", "-n", "5,router"}, 0, "Status: ON\n", ""},
      {{"--action=off", "--plug=2"}, 0, "Success: Powered OFF\n", ""},
      {{"-o", "off", "-n", "2"}, 0, "Success: Already OFF\n", ""},
      {{"-o", "on", "-n", "Router"}, 0, "Success: Powered ON\n", ""},
      {{"-o", "on", "-n", "2", "-q"}, 0, "", ""},
      {{"-o", "monitor"}, 0, "", ""},
      {{"-o", "validate-all"}, 0, "", ""},
      {{"-o", "on", "-n", "8"}, 1, "", "Failed: Outlet 8 is locked and cannot be switched.\n"},
      {{"-o", "on", "-n", "lamp"},
       1,
       "",
       "Failed: No outlet is called \"lamp\"; the outlets are 1 \"Web server\", 2 \"Router\", "
       "3 \"Switch\", 4 \"NAS\", 5 \"Camera\", 6 \"Desk lamp\", 7 \"Fan\", 8 \"Spare\".\n"},
      {{"-o", "off"}, 1, "", "Failed: give the outlet with port (or plug)\n"},
      {{"-o", "dance", "-n", "1"}, 1, "", "Failed: unknown action \"dance\"\n"},
      {{"-o", "on", "-n", "1", "--power-timeout", "soon"},
       1,
       "",
       "Failed: The wait for the outlets to reach the state asked for takes a number of seconds "
       "from 0 to 86400, not \"soon\".\n"},
      {{"-o", "on", "-n", "1", "--power-wait", "nan"},
       1,
       "",
       "Failed: The pause after switching takes a number of seconds from 0 to 86400, not "
       "\"nan\".\n"},
  };
  for (const auto& c : cases) {
    const Answer answer = ByOptions(c.options);
    // Each row has at least two options, so index 1 exists and serves as the label of a failure.
    EXPECT_EQ(answer.exit, c.exit) << c.options[1];
    EXPECT_EQ(answer.out, c.out) << c.options[1];
    EXPECT_EQ(answer.err, c.err) << c.options[1];
  }
  // Two commands for all the rows: an outlet already in the wanted state, a locked one and a
  // mistaken parameter send none.
  EXPECT_EQ(Commands(), (std::vector<std::string>{"/outlet?2=OFF", "/outlet?2=ON"}));
}

// Five requests, as few as the controller allows: the status page tells the URL dialect, and the
// reading that saw the outlet off is the one the switch back on starts from.
// The cluster hears of a success only once the record is kept; a record that cannot be kept
// fails the fence.
TEST_F(FenceAgentTest, EverySwitchIsRecordedBeforeTheClusterHearsOfIt) {
  test::TempDir dir;
  const std::filesystem::path file = dir.Path() / "audit.jsonl";
  // The variable belongs to the whole test process, so it is removed again before the first
  // assertion that could leave the test early.
  test::SetEnvironment("ZVK_AUDIT_LOG", file.string());
  EXPECT_EQ(ByInput("action=reboot\nport=3").exit, 0);
  // A status query switches nothing and leaves no record, which is why three calls give two
  // records.
  EXPECT_EQ(ByInput("action=status\nport=3").exit, 0);
  EXPECT_EQ(ByInput("action=off\nport=8").exit, 1);  // locked
  // A directory cannot be opened for writing as a file, so the record of the next action cannot be
  // taken and the outlet must stay as it is.
  test::SetEnvironment("ZVK_AUDIT_LOG", dir.Path().string());
  const Answer unkept = ByInput("action=on\nport=4");
  test::UnsetEnvironment("ZVK_AUDIT_LOG");

  std::istringstream lines(test::TempDir::Read(file));
  std::vector<nlohmann::json> records;
  for (std::string line; std::getline(lines, line);) records.push_back(nlohmann::json::parse(line));
  // The refused action on the locked outlet is recorded as well, with its reason in the outcome.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["program"], "fence_zvk");
  EXPECT_EQ(records[0]["action"], "reboot");
  EXPECT_EQ(records[0]["outlets"], nlohmann::json::array({3}));
  EXPECT_EQ(records[0]["outcome"], "ok");
  EXPECT_EQ(records[1]["outlets"], nlohmann::json::array({8}));
  EXPECT_TRUE(records[1]["outcome"].get<std::string>().starts_with("refused: "))
      << records[1]["outcome"];
  // The records must not contain the password that every one of these calls was given.
  EXPECT_EQ(test::TempDir::Read(file).find("secret"), std::string::npos);
  EXPECT_EQ(unkept.exit, 1) << "refused before anything was switched";
  EXPECT_EQ(unkept.out, "");
  EXPECT_NE(unkept.err.find("cannot take the record"), std::string::npos) << unkept.err;
  EXPECT_NE(unkept.err.find("nothing was changed"), std::string::npos) << unkept.err;
}

TEST_F(FenceAgentTest, RebootGoesOffThenOnAfterTheDelay) {
  const Answer answer = ByInput("action=reboot\nport=1\ndelay=7\npower_wait=1");
  EXPECT_EQ(answer.exit, 0) << answer.err;
  EXPECT_EQ(answer.out, "Success: Rebooted\n");
  std::vector<std::string> sent;
  for (const auto& r : sim_.Requests()) sent.push_back(r.target);
  // One reading comes before the switching and one after each command. The second serves two ends:
  // it confirms that outlet 1 is off, and it is where the way back on starts.
  EXPECT_EQ(sent, (std::vector<std::string>{"/index.htm", "/outlet?1=OFF", "/index.htm",
                                            "/outlet?1=ON", "/index.htm"}));
  // The delay of 7 s comes once, at the start, and power_wait follows each of the two commands: 7,
  // 1, 1.
  EXPECT_EQ(slept_,
            (std::vector<std::chrono::milliseconds>{
                std::chrono::seconds(7), std::chrono::seconds(1), std::chrono::seconds(1)}));
}

// The cluster manager passes parameters of its own to every agent; only a name nobody knows is
// worth a warning.
TEST_F(FenceAgentTest, StandardInputIsReadLikeTheClusterWritesIt) {
  // Comment and blank lines are skipped and quotes are stripped. The names between the plugs and
  // my_colour are known or belong to the cluster, and the exact comparison of the error text below
  // shows that they cause no warning.
  const Answer answer = ByInput(
      "# written by the fencing daemon\n\naction=off\nplug=\"3\"\nplug=4\nnodename=db1\n"
      "port_as_ip=0\npcmk_host_map=db1:4\nCRM_meta_timeout=20000\nmy_colour=blue\n");
  EXPECT_EQ(answer.exit, 0) << answer.err;
  EXPECT_EQ(Commands(), std::vector<std::string>{"/outlet?4=OFF"}) << "the last plug wins";
  EXPECT_EQ(answer.err, "warning: the parameter \"my_colour\" is unknown and ignored\n");
}

// The cluster manager splits list lines at blanks and commas and takes every piece for a host
// it can fence: one word per outlet, and port= takes each back.
TEST_F(FenceAgentTest, ListsOneTargetPerOutletThatPortTakesBack) {
  // "Web server" and "Desk lamp" contain a blank, so outlets 1 and 6 are listed by number.
  EXPECT_EQ(ByInput("action=list").out, "1\nRouter\nSwitch\nNAS\nCamera\n6\nFan\nSpare\n");
  EXPECT_EQ(ByInput("action=list-status").out,
            "1,ON\nRouter,ON\nSwitch,ON\nNAS,ON\nCamera,OFF\n6,OFF\nFan,OFF\nSpare,OFF\n");

  // Names that are not one word of their own outlet: a blank, a separator of the manager's, a
  // control character, a number, a range, "all", a name two outlets share, none at all.
  sim_.Controller().Modify([](sim::SimState& s) {
    // Outlet 2 is called "3", but port=3 means the third outlet, so it must be listed as 2. "Fan"
    // and "fan" differ only in case and count as one shared name, so both give way to their
    // numbers.
    const char* names[] = {"db1", "3", "5-7", "All", "psu;a", "Fan", "fan", ""};
    // All outlets start on and unlocked; one already off would be answered without a command, and
    // the check in the loop would find nothing.
    for (std::size_t i = 0; i < 8; ++i) s.outlets[i] = {names[i], true, false};
  });
  const Answer list = ByInput("action=list");
  EXPECT_EQ(list.out, "db1\n2\n3\n4\n5\n6\n7\n8\n");
  std::istringstream targets(list.out);
  int outlet = 0;
  // The counter moves with the lines: the target on line n has to switch outlet n and no other.
  // Clearing the requests first leaves only the command of this round.
  for (std::string target; std::getline(targets, target);) {
    ++outlet;
    sim_.ClearRequests();
    const Answer off = ByInput("action=off\nstonith_status_sleep=0.05\nport=" + target);
    EXPECT_EQ(off.exit, 0) << target << ": " << off.err;
    EXPECT_EQ(Commands(), std::vector<std::string>{"/outlet?" + std::to_string(outlet) + "=OFF"})
        << target;
  }
}

// A limit of no time would be no limit: a hanging controller would hold the fencing for ever.
TEST_F(FenceAgentTest, LimitsOfNoTimeAreRefused) {
  // Zero is refused here although power_wait may be 0. The second row tries a value that is above
  // zero but still under the lower bound: 0.0001 s is a tenth of a millisecond.
  const struct {
    const char* input;
    const char* err;
  } cases[] = {
      {"shell_timeout=0",
       "Failed: The wait for each answer of the controller takes a number of "
       "seconds from 0.001 to 86400, not \"0\".\n"},
      {"login_timeout=0.0001",
       "Failed: The wait for a connection to the controller takes a "
       "number of seconds from 0.001 to 86400, not \"0.0001\".\n"},
  };
  for (const auto& c : cases) {
    const Answer answer = ByInput("action=status\nport=1\n" + std::string(c.input));
    EXPECT_EQ(answer.exit, 1) << c.input;
    EXPECT_EQ(answer.err, c.err) << c.input;
  }
  // The limits are checked before the controller is contacted at all.
  EXPECT_TRUE(sim_.Requests().empty());
}

// The fencing daemon takes a failure that says "timeout" or "timed out" for a time that ran out.
TEST_F(FenceAgentTest, ParameterMistakesNeverSpeakOfATimeout) {
  // Several of these parameters have "timeout" in their own names, so the message has to describe
  // the parameter in words instead of quoting its name. It still repeats the value, so that the
  // mistake can be found.
  for (const char* name : {"power_timeout", "power_wait", "delay", "stonith_status_sleep",
                           "login_timeout", "shell_timeout", "retry_on"}) {
    const Answer answer = ByInput("action=status\nport=1\n" + std::string(name) + "=abc");
    EXPECT_EQ(answer.exit, 1) << name;
    std::string err = answer.err;
    // Lower case makes the search catch "Timeout" too. The cast to unsigned char is needed because
    // std::tolower is undefined for negative values other than EOF.
    for (char& c : err) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(err.find("timeout"), std::string::npos) << answer.err;
    EXPECT_EQ(err.find("timed out"), std::string::npos) << answer.err;
    EXPECT_NE(err.find("abc"), std::string::npos) << answer.err;
  }
}

TEST_F(FenceAgentTest, AnOutletThatDoesNotFollowFailsAfterThePowerTimeout) {
  // The simulator takes the command but leaves the outlet on, so only the reading back can tell
  // that the switching failed.
  sim_.Controller().Modify([](sim::SimState& s) { s.ignoresSwitching = true; });
  const Answer answer = ByOptions(
      {"-o", "off", "-n", "1", "--power-timeout", "0.6", "--stonith-status-sleep", "0.2"});
  EXPECT_EQ(answer.exit, 1);
  EXPECT_EQ(answer.err, "Failed: Outlet 1 did not go off within 0.6 s.\n");
}

TEST_F(FenceAgentTest, FailuresNeverShowThePassword) {
  // Goes around ByOptions, which would add the right password. The -v option asks for more output,
  // and the password must not turn up in that either.
  const Answer wrong = Run(ParseFenceOptions({"-o", "status", "-n", "1", "-a", "127.0.0.1", "-u",
                                              std::to_string(sim_.Port()), "-l", "admin", "-p",
                                              "Zebra-42-Secret", "-v"}));
  EXPECT_EQ(wrong.exit, 1);
  EXPECT_EQ(wrong.err.find("Zebra"), std::string::npos) << wrong.err;
  EXPECT_NE(wrong.err.find("refused user admin: wrong user name or password (403 Forbidden)."),
            std::string::npos)
      << wrong.err;
  // The script's failure is the whole error text: the agent ends there, before a login could be
  // tried, and names only the exit status.
  const Answer script = Run(ParseFenceOptions(
      {"-o", "status", "-n", "1", "-a", "127.0.0.1", "-l", "admin", "-S", "exit 3"}));
  EXPECT_EQ(script.err, "Failed: passwd_script failed (exit status 3)\n");
}

// The cluster's fencing never waits for ever on a password script nor reads it without end, and
// whatever the script started goes with it.
TEST(FenceInputTest, APasswordScriptIsBoundInTimeAndBytes) {
  // A short limit keeps the rows with "sleep 100" down to about 0.3 s each.
  const std::chrono::milliseconds limit(300);
  // Only the first line counts, with or without a line end, so even the endless output of "yes" is
  // accepted. A line alone is not enough when the script then lingers: it has to end within the
  // limit as well. The row with 10000 bytes and no line end goes over the 4096 that are allowed.
  const struct {
    const char* script;
    const char* line;   // nullptr: refused
    const char* error;  // what the refusal says
  } cases[] = {
      {"printf 'simpw\\n'", "simpw", ""},
      {"printf simpw", "simpw", ""},
      {"yes simpw", "simpw", ""},
      {"sleep 100", nullptr, "passwd_script printed no line within 0.3 s."},
      {"printf 'simpw\\n'; sleep 100", nullptr, "passwd_script did not end within 0.3 s."},
      {"head -c 10000 /dev/zero | tr '\\000' x", nullptr,
       "passwd_script printed more than 4096 bytes without a line end"},
      {"exit 3", nullptr, "passwd_script failed (exit status 3)"},
  };
  for (const auto& c : cases) {
    try {
      // If a script that should be refused returns a line after all, the comparison with
      // "(refused)" fails; if a good one throws, the check for nullptr below does.
      EXPECT_EQ(RunPasswordScript(c.script, limit), c.line ? c.line : "(refused)") << c.script;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(c.line, nullptr) << c.script << ": " << e.what();
      EXPECT_EQ(std::string(e.what()), c.error) << c.script;
    }
  }
  const test::TempDir dir;
  const auto pidFile = dir.Path() / "pid";
  // The shell ends at once but leaves a sleep in the background, whose process number it writes to
  // a file so that the test can look for it.
  EXPECT_EQ(
      RunPasswordScript("sleep 100 & echo $! > '" + pidFile.string() + "'; echo simpw", limit),
      "simpw");
  // The file ends in a line break, which is cut off again below. Nine characters have room for the
  // number and that break.
  const std::string left = "/proc/" + test::TempDir::Read(pidFile).substr(0, 9);
  bool gone = false;
  for (int tries = 0; tries < 100 && !gone; ++tries) {
    const std::string stat = test::TempDir::Read(left.substr(0, left.find('\n')) + "/stat");
    // An empty read counts as ended. So does state Z, a process that has ended but has not been
    // collected by its parent; in the stat file the state follows the command name in brackets,
    // hence the search for ") Z ".
    gone = stat.empty() || stat.find(") Z ") != std::string::npos;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone) << "what the script left running is ended";
}

TEST(FenceInputTest, StandardInputIsBoundInTimeAndBytes) {
  // One pipe for each case: open has a writer that stays and sends nothing, large holds more than
  // the limit, and done holds proper parameters followed by the end.
  int open[2], large[2], done[2];
  ASSERT_EQ(pipe(open), 0);
  ASSERT_EQ(pipe(large), 0);
  ASSERT_EQ(pipe(done), 0);
  const std::string parameters = "action=list\nipaddr=127.0.0.1\n";
  ASSERT_EQ(write(done[1], parameters.data(), parameters.size()),
            static_cast<ssize_t>(parameters.size()));
  // The reader sees the end of the input only when the last write end is closed.
  close(done[1]);
  const std::string lots(20000, 'x');
  // Writing before anyone reads works because 20000 bytes fit into a Linux pipe's usual buffer of
  // 65536; a larger block would hang the test here.
  ASSERT_EQ(write(large[1], lots.data(), lots.size()), static_cast<ssize_t>(lots.size()));
  close(large[1]);
  EXPECT_EQ(ReadFenceStandardInput(done[0], std::chrono::milliseconds(200)), parameters);
  // Turns the refusal into text for comparison; "(taken)" comes back if the input was accepted and
  // matches neither expected message.
  const auto failure = [](int fd) {
    try {
      ReadFenceStandardInput(fd, std::chrono::milliseconds(200));
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string("(taken)");
  };
  EXPECT_EQ(failure(open[0]),
            "standard input did not end within 0.2 s: the parameters come as name=value lines, "
            "then its end.");
  EXPECT_EQ(failure(large[0]),
            "standard input holds more than 16384 bytes; the parameters of an agent take far "
            "less.");
  // The write ends of large and done were closed above and must not be closed twice, as their
  // numbers may have been given out again.
  for (const int fd : {open[0], open[1], large[0], done[0]}) close(fd);

  std::string unknown;
  for (int i = 0; i < 30; ++i) unknown += "colour" + std::to_string(i) + "=blue\n";
  std::vector<std::string> warnings;
  ParseFenceInput(unknown, warnings);
  // Thirty unknown names give ten single warnings and one line that counts the other twenty, so a
  // long input cannot flood the log.
  ASSERT_EQ(warnings.size(), 11u);
  EXPECT_EQ(warnings.back(), "20 more unknown parameters are ignored");
}

// The cluster's daemons log standard error: a password written into an option is taken, or
// refused without a word of it.
TEST(FenceOptionsTest, APasswordWrittenIntoAnOptionIsNeverEchoed) {
  // The values carry the same names as on standard input, passwd and port, so the rest of the
  // agent does not depend on how they came in.
  EXPECT_EQ(ParseFenceOptions({"-pSECRET1", "-n3"}),
            (FenceValues{{"passwd", "SECRET1"}, {"port", "3"}}));
  EXPECT_EQ(ParseFenceOptions({"--password=SECRET2"}), (FenceValues{{"passwd", "SECRET2"}}));
  // Mistakes that carry a password along: an equals sign after a short option, a wrong letter with
  // the value attached, and a misspelt long option with its value attached or as the next
  // argument. In the last case the value is a separate word and must be kept out of the message
  // too.
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"-p=SECRET3"},
                                             {"-PSECRET4"},
                                             {"--passwrd=SECRET5"},
                                             {"-zSECRET6"},
                                             {"--passwrd", "SECRET7"}}) {
    try {
      ParseFenceOptions(arguments);
      ADD_FAILURE() << arguments.front() << " was taken";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()).find("SECRET"), std::string::npos) << e.what();
    }
  }
}

TEST_F(FenceAgentTest, MetadataDescribesEveryParameterAndAction) {
  // Needs no address or login: the description has to be available before any device is set up.
  const Answer answer = Run({{"action", "metadata"}});
  ASSERT_EQ(answer.exit, 0);
  QXmlStreamReader xml(QString::fromStdString(answer.out));
  std::set<std::string> parameters, actions;
  std::string current;
  bool getopt = false, content = false, shortdesc = false, resourceAgent = false;
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    const std::string element = xml.name().toString().toStdString();
    // Reads from the element the reader stands on, so it must be called before the next
    // readNext().
    const auto attribute = [&](const char* name) {
      return xml.attributes().value(name).toString().toStdString();
    };
    if (element == "resource-agent") resourceAgent = attribute("name") == "fence_zvk";
    if (element == "parameter") parameters.insert(current = attribute("name"));
    if (element == "getopt") getopt = !attribute("mixed").empty();
    if (element == "content") content = !attribute("type").empty();
    if (element == "shortdesc") shortdesc = true;
    if (element == "action") actions.insert(attribute("name"));
  }
  // The loop also ends at a syntax error, because atEnd() is true then as well; only this check
  // tells a complete document from a broken one.
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  EXPECT_TRUE(resourceAgent && getopt && content && shortdesc);
  // The names come from the agent's own tables, so a parameter or action added there without a
  // description fails here. Aliases need an entry of their own.
  for (const FenceParameter& p : FenceParameters()) {
    EXPECT_TRUE(parameters.contains(p.name)) << p.name;
    for (const char* alias : p.aliases) EXPECT_TRUE(parameters.contains(alias)) << alias;
  }
  for (const char* action : FenceActions()) EXPECT_TRUE(actions.contains(action)) << action;
  EXPECT_NE(answer.out.find("<content type=\"second\" default=\"20\" />"), std::string::npos);
  EXPECT_NE(answer.out.find("<parameter name=\"ipaddr\" unique=\"0\" required=\"1\">"),
            std::string::npos);
  EXPECT_NE(answer.out.find("<action name=\"reboot\" timeout=\"120s\" />"), std::string::npos);
}

// The real program: a password given as an option is gone from the process list at once, in
// either form.
TEST(FenceProgramTest, ThePasswordLeavesTheProcessList) {
  for (const QStringList& password :
       {QStringList{"-p", "Zebra-42-Secret"}, QStringList{"-pZebra-42-Secret"}}) {
    sim::SimServer hanging({9, "admin", "Zebra-42-Secret"});
    hanging.Start();
    // Holding back the answer keeps the agent alive and waiting while its command line is read.
    hanging.SetHang(true);
    QProcess agent;
    agent.start(FENCE_ZVK_PATH, QStringList{"-o", "status", "-n", "1", "-a", "127.0.0.1", "-u",
                                            QString::number(hanging.Port()), "-l", "admin",
                                            "--shell-timeout", "5"} +
                                    password);
    ASSERT_TRUE(agent.waitForStarted());
    // Waits up to 5 s for the first request. Once it has arrived, the agent has dealt with its
    // options, so the password should be gone from them.
    for (int tries = 0; tries < 50 && hanging.Requests().empty(); ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    QFile cmdline(QString("/proc/%1/cmdline").arg(agent.processId()));
    ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
    // The arguments are separated by zero bytes, which the conversion keeps, so the searches below
    // cover all of them.
    const std::string commandLine = cmdline.readAll().toStdString();
    // The answer must be let go before the wait for the end, or the agent would run into its own
    // time limit and fail.
    hanging.SetHang(false);
    agent.waitForFinished(20000);
    // Shows that the command line was really read; an empty one would pass the password check
    // without proving anything.
    EXPECT_NE(commandLine.find("127.0.0.1"), std::string::npos);
    EXPECT_EQ(commandLine.find("Zebra"), std::string::npos) << password.join(" ").toStdString();
    // The simulator accepts only this password, so success shows that the agent still had it after
    // removing it from its arguments.
    EXPECT_EQ(agent.exitCode(), 0) << agent.readAllStandardError().toStdString();
  }
}

}  // namespace
}  // namespace zvk
