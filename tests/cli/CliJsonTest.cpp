// With --json every command prints exactly one JSON document in every outcome, failures
// included, with the same exit status as without it.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "support/CliFixture.h"
#include "support/Environment.h"
#include "support/RawListener.h"

namespace zvk {
namespace {

using Json = nlohmann::json;

// Each test runs zvk through the fixture's Zvk(), hands the outcome to Document() and takes the
// returned JSON apart. Exit status and standard error are checked beside it.
class CliJsonTest : public test::CliFixture {
 protected:
  // The one document zvk printed; fails the test when stdout holds anything else.
  Json Document(const test::Outcome& run) {
    // JSON escapes a line break inside a string, so a compact document with its line end has one
    // newline. This is an EXPECT because ASSERT cannot be used in a function that returns a value;
    // parse() then throws on empty output or on text after the document.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
    return Json::parse(run.out);
  }
};

// The JSON form of a request without a body. Comparisons with it are exact, so an extra key such
// as "body" would fail them.
Json Get(std::string path) { return {{"method", "GET"}, {"path", std::move(path)}}; }

TEST_F(CliJsonTest, EveryCommandPrintsOneDocument) {
  // The cases run in order on one simulated controller, so new ones must allow for what earlier
  // ones changed: status has to see "Lab Rack A" before the names are reset.
  const struct {
    const char* name;
    std::vector<std::string> command;
    // An ASSERT that fails in here leaves the lambda, not the test, so the remaining cases still
    // run.
    std::function<void(const Json&)> check;
  } cases[] = {
      {"status",
       {"status"},
       [](const Json& d) {
         EXPECT_EQ(d["controller"], "Lab Rack A");
         EXPECT_EQ(d["model"], "Larkspur Switch IV");
         EXPECT_EQ(d["type"], 9);
         EXPECT_EQ(d["outlets"].size(), 8u);
         EXPECT_FALSE(d.contains("error"));
       }},
      {"switched",
       {"on", "5"},
       [](const Json& d) {
         EXPECT_EQ(d["action"], "on");
         EXPECT_EQ(d["requested"], Json::array({5}));
         EXPECT_EQ(d["already"], Json::array());
         EXPECT_EQ(d["sent"], Json::array({Get("/outlet?5=ON")}));
         EXPECT_EQ(d["readBack"], true);
         EXPECT_EQ(d["reached"], true);
         // Outlets count from 1 and the array from 0: outlet 5 is element 4.
         EXPECT_EQ(d["outlets"][4]["on"], true);
         EXPECT_EQ(d["model"], "Larkspur Switch IV");
       }},
      {"already",
       {"on", "1,2"},
       [](const Json& d) {
         EXPECT_EQ(d["already"], Json::array({1, 2}));
         EXPECT_EQ(d["sent"], Json::array());
         // Null, not true: nothing was sent, so there was no change to wait for.
         EXPECT_EQ(d["reached"], nullptr);
       }},
      {"no wait",
       {"off", "3", "--no-wait"},
       [](const Json& d) {
         EXPECT_EQ(d["sent"], Json::array({Get("/outlet?3=OFF")}));
         EXPECT_EQ(d["readBack"], false);
         // Without reading back, zvk cannot tell whether the state was reached, so it claims
         // neither true nor false.
         EXPECT_EQ(d["reached"], nullptr);
       }},
      {"dry run",
       {"toggle", "1,8", "--dry-run"},
       [](const Json& d) {
         EXPECT_EQ(d["dryRun"], true);
         // Toggling is worked out from the state read first, even in a dry run: outlet 1 is on and
         // would get OFF, outlet 8 is off and would get ON.
         EXPECT_EQ(d["sent"], Json::array({Get("/outlet?1=OFF"), Get("/outlet?8=ON")}));
       }},
      {"script",
       {"script", "7"},
       [](const Json& d) {
         EXPECT_EQ(d, (Json{{"script", {{"line", "007"}}},
                            {"sent", Json::array({Get("/script?run007=run")})},
                            {"dryRun", false}}));
       }},
      {"reset",
       {"reset", "names", "--yes"},
       [](const Json& d) {
         EXPECT_EQ(d["reset"], "names");
         EXPECT_EQ(d["failed"], 0);
         // ASSERT, because the lines below index into the steps.
         ASSERT_EQ(d["steps"].size(), 2u);
         EXPECT_EQ(d["steps"][0]["step"], "Resetting Outlet Names");
         EXPECT_EQ(d["steps"][0]["posts"][0]["path"], "/unitnames.cgi");
         EXPECT_EQ(d["steps"][0]["posts"][0]["ok"], true);
       }},
      {"reset dry run",
       {"reset", "all", "--dry-run"},
       [](const Json& d) {
         EXPECT_EQ(d["dryRun"], true);
         // The request that switches everything off has its own key and is not counted among the
         // seven steps.
         EXPECT_EQ(d["switchedOff"], Get("/outlet?a=OFF"));
         EXPECT_EQ(d["steps"].size(), 7u);
         // Element 6 is the last of the seven steps. The body is compared as text, so the order of
         // its fields counts.
         EXPECT_EQ(d["steps"][6]["posts"][0]["body"],
                   "httport=80&ipaddr=192.168.0.100&netmask=255.255.255.0&gateway=192.168.0.1&"
                   "samenet=checked&syslog=0.0.0.0");
         // A post that was not made has no result: "ok" is left out, not set to false.
         EXPECT_FALSE(d["steps"][6]["posts"][0].contains("ok"));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = At({"--json"});
    arguments.insert(arguments.end(), c.command.begin(), c.command.end());
    const test::Outcome run = Zvk(arguments);
    EXPECT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(run.err, "");
    c.check(Document(run));
    // "secret" is the password these runs log in with.
    EXPECT_EQ(run.out.find("secret"), std::string::npos);
  }
}

TEST_F(CliJsonTest, FailuresAreDocumentsWithTheirKindAndExitStatus) {
  // Picked before the table is built, because both the arguments and the expected message of the
  // network case contain it.
  const int closedPort = test::UnusedLoopbackPort();
  const struct {
    const char* name;
    // Runs right before its own case, so that one case's wrong password or page error is not in
    // force for those ahead of it.
    std::function<void()> arrange;
    std::vector<std::string> arguments;
    int exit;
    const char* kind;
    std::string message;
  } cases[] = {
      {"usage",
       [] {},
       {"--json", "stauts"},
       2,
       "usage",
       "unknown command 'stauts'; the commands are status, on, off, toggle, cycle, script, "
       "reset, controllers, login, logout."},
      {"auth", [] { test::SetEnvironment("ZVK_PASSWORD", "wrong"); }, At({"--json", "status"}), 1,
       "auth",
       "The controller at 127.0.0.1 port " + std::to_string(sim_.Port()) +
           " refused user admin: wrong user name or password (403 Forbidden)."},
      {"network", [] {}, At({"--json", "status"}, closedPort), 1, "network",
       "Cannot connect to the controller at 127.0.0.1 port " + std::to_string(closedPort) +
           ": the connection was refused."},
      {"controller", [this] { sim_.SetStatus("/index.htm", 404); }, At({"--json", "status"}), 1,
       "controller", "The controller has no page /index.htm (404 Not Found)."},
      {"refused", [this] { sim_.Controller().Modify([](auto& s) { s.outlets[7].locked = true; }); },
       At({"on", "8", "--json"}), 3, "refused", "Outlet 8 is locked and cannot be switched."},
      {"declined", [this] { environment_.interactive = true; }, At({"--json", "reset", "names"}), 3,
       "refused", "Nothing was reset."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    // The "n" answers the question of the declined case. That case stands last because the loop
    // does not set interactive back.
    const test::Outcome run = Zvk(c.arguments, "n\n");
    EXPECT_EQ(run.exit, c.exit);
    // Equality with a document that holds nothing but "error": a command that fails before doing
    // anything has no result to report.
    EXPECT_EQ(Document(run), (Json{{"error", {{"kind", c.kind}, {"message", c.message}}}}));
    // Undoes the auth case; with the wrong password left in place, the later cases would end in
    // 403 instead of their own failure. The next line likewise lifts the 404.
    test::SetEnvironment("ZVK_PASSWORD", "secret");
    sim_.SetStatus("/index.htm", 0);
  }
}

TEST_F(CliJsonTest, APartialFailureKeepsItsResult) {
  // The simulator takes the request but leaves the outlet as it was, so the wait runs out.
  sim_.Controller().Modify([](auto& s) { s.ignoresSwitching = true; });
  const test::Outcome notReached = Zvk(At({"--json", "off", "1", "--wait", "0.6"}));
  EXPECT_EQ(notReached.exit, 1);
  const Json switched = Document(notReached);
  EXPECT_EQ(switched["reached"], false);
  // The state read back is reported as it is, still on, beside the error.
  EXPECT_EQ(switched["outlets"][0]["on"], true);
  EXPECT_EQ(switched["error"],
            (Json{{"kind", "controller"},
                  {"message", "The controller did not reach the requested state within 0.6 s."}}));

  // The power loss form is the second step, so its failure shows up at steps[1].
  sim_.SetStatus("/powloss.cgi", 404);
  const test::Outcome reset = Zvk(At({"--json", "reset", "all", "--yes"}));
  EXPECT_EQ(reset.exit, 1);
  // In JSON mode the post's error stands in the document; without --json the same text goes to
  // standard error.
  EXPECT_EQ(reset.err, "");
  const Json posted = Document(reset);
  EXPECT_EQ(posted["failed"], 1);
  EXPECT_EQ(posted["steps"][1]["posts"][0]["ok"], false);
  EXPECT_EQ(posted["steps"][1]["posts"][0]["error"],
            "Error encountered during POST: HTTP/1.1 404 Not Found");
  EXPECT_EQ(posted["error"]["kind"], "controller");
}

}  // namespace
}  // namespace zvk
