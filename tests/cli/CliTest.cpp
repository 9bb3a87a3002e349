#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>

#include "SimServer.h"
#include "cli/Cli.h"
#include "support/RawListener.h"

namespace zvk {
namespace {

struct Outcome {
  int exit;
  std::string out;
  std::string err;
};

class CliTest : public ::testing::Test {
 protected:
  CliTest() : sim_({9, "admin", "secret"}) {
    sim_.Start();
    setenv("ZVK_PASSWORD", "secret", 1);
  }
  ~CliTest() override { unsetenv("ZVK_PASSWORD"); }

  Outcome Zvk(std::vector<std::string> arguments, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out, err;
    const int exit = RunCli(arguments, in, out, err);
    return {exit, out.str(), err.str()};
  }
  std::vector<std::string> At(std::vector<std::string> rest, int port = 0) {
    std::vector<std::string> arguments = {"--address", "127.0.0.1",
                                          "--port",    std::to_string(port ? port : sim_.Port()),
                                          "--user",    "admin"};
    arguments.insert(arguments.end(), rest.begin(), rest.end());
    return arguments;
  }

  sim::SimServer sim_;
};

TEST_F(CliTest, StatusPrintsNameModelAndOutlets) {
  sim_.Controller().Modify([](sim::SimState& s) {
    s.outlets[7].locked = true;
    s.outlets[1].name = "Caf\xC3\xA9";
  });
  const Outcome run = Zvk(At({"status"}));
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(run.out,
            "Lab Rack A: Larkspur Switch IV\n"
            " 1  Web server                  on\n"
            " 2  Caf\xC3\xA9                        on\n"
            " 3  Switch                      on\n"
            " 4  NAS                         on\n"
            " 5  Camera                      off\n"
            " 6  Desk lamp                   off\n"
            " 7  Fan                         off\n"
            " 8  Spare                       off    locked\n");
  EXPECT_EQ(run.err, "");
}

TEST_F(CliTest, StatusAsJson) {
  const Outcome run = Zvk(At({"--json", "status"}));
  ASSERT_EQ(run.exit, 0) << run.err;
  EXPECT_TRUE(run.out.starts_with("{\"controller\":\"Lab Rack A\",\"model\":"));
  const auto doc = nlohmann::json::parse(run.out);
  EXPECT_EQ(doc["controller"], "Lab Rack A");
  EXPECT_EQ(doc["model"], "Larkspur Switch IV");
  EXPECT_EQ(doc["type"], 9);
  ASSERT_EQ(doc["outlets"].size(), 8u);
  EXPECT_EQ(
      doc["outlets"][0],
      (nlohmann::json{{"outlet", 1}, {"name", "Web server"}, {"on", true}, {"locked", false}}));
  EXPECT_EQ(doc["outlets"][4]["on"], false);
}

TEST_F(CliTest, SendsWhatTheWindowSends) {
  Zvk(At({"status"}));
  const auto log = sim_.Requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].target, "/index.htm");
  EXPECT_EQ(log[1].target, "/support.htm");
  EXPECT_EQ(log[0].version, "HTTP/1.0");
  EXPECT_EQ(log[0].Header("User-Agent"),
            "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0; Q312461; .NET CLR 1.0.3705)");
  EXPECT_EQ(log[0].Header("Accept"), "text/html, */*");
}

TEST_F(CliTest, PasswordFromStandardInput) {
  unsetenv("ZVK_PASSWORD");
  const Outcome run = Zvk(At({"--password-stdin", "status"}), "secret\n");
  EXPECT_EQ(run.exit, 0) << run.err;
}

TEST_F(CliTest, FailuresReadAsTheWindowsAndExitOne) {
  setenv("ZVK_PASSWORD", "wrong", 1);
  EXPECT_EQ(Zvk(At({"status"})).err, "zvk: Invalid username or password\n");

  setenv("ZVK_PASSWORD", "secret", 1);
  sim_.SetStatus("/index.htm", 404);
  const Outcome missing = Zvk(At({"status"}));
  EXPECT_EQ(missing.exit, 1);
  EXPECT_EQ(missing.err, "zvk: Page Not Found\n");

  const int port = test::UnusedLoopbackPort();
  const Outcome refused = Zvk(At({"status"}, port));
  EXPECT_EQ(refused.exit, 1);
  EXPECT_EQ(refused.err, "zvk: Cannot connect to the controller at 127.0.0.1 port " +
                             std::to_string(port) + ": the connection was refused.\n");
  EXPECT_EQ(refused.out, "");

  test::RawListener bad({test::OkReply("<!-- state=0g lock=00 --> and some more text")});
  EXPECT_EQ(Zvk(At({"status"}, bad.Port())).err, "zvk: '0xg' is not a valid integer value\n");
}

TEST_F(CliTest, UsageErrorsExitTwo) {
  EXPECT_EQ(Zvk({}).exit, 2);
  EXPECT_EQ(Zvk(At({"launch"})).exit, 2);
  EXPECT_EQ(Zvk({"status"}).err, "zvk: Give the controller's address with --address.\n");
  unsetenv("ZVK_PASSWORD");
  const Outcome noPassword = Zvk(At({"status"}));
  EXPECT_EQ(noPassword.exit, 2);
  EXPECT_TRUE(sim_.Requests().empty());
  const Outcome help = Zvk({"--help"});
  EXPECT_EQ(help.exit, 0);
  EXPECT_NE(help.out.find("--password-stdin"), std::string::npos);
}

}  // namespace
}  // namespace zvk
