/*
 * Runs zvk's commands from the argument list to the exit status and compares both ends: what was
 * printed and what a simulated controller received. Tests prepare the simulator with Modify() or
 * SetStatus(), call Zvk() with arguments and perhaps standard input, then look at the outcome, the
 * request log and the simulated state. Log and state carry over between the runs of one test, so
 * the order of the runs matters and expected request lists add up. Exit status 0 means done, 1 a
 * failure, 2 a usage mistake or missing password, 3 refused.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <numeric>
#include <sstream>

#include "app/Main.h"
#include "link/CurlHttpClient.h"
#include "settings/JsonSettingsStore.h"
#include "settings/SavedController.h"
#include "support/CliFixture.h"
#include "support/Environment.h"
#include "support/FakeSecretStore.h"
#include "support/FakeUi.h"
#include "support/RawListener.h"
#include "support/TempDir.h"

namespace zvk {
namespace {

using test::Outcome;

class CliTest : public test::CliFixture {};

TEST_F(CliTest, StatusPrintsNameModelAndOutlets) {
  sim_.Controller().Modify([](sim::SimState& s) {
    s.outlets[7].locked = true;
    // One accented letter in two UTF-8 bytes: the name is four characters in five bytes. The
    // column after it must still line up, so padding has to count characters.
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
  // Looked up in the raw text, because parsing does not keep the order in which the keys were
  // printed.
  EXPECT_TRUE(run.out.starts_with("{\"controller\":\"Lab Rack A\",\"model\":"));
  const auto doc = nlohmann::json::parse(run.out);
  EXPECT_EQ(doc["controller"], "Lab Rack A");
  EXPECT_EQ(doc["model"], "Larkspur Switch IV");
  EXPECT_EQ(doc["type"], 9);
  // ASSERT, because the checks below index into the array.
  ASSERT_EQ(doc["outlets"].size(), 8u);
  // The whole object is compared, so an outlet with a key more or less fails.
  EXPECT_EQ(
      doc["outlets"][0],
      (nlohmann::json{{"outlet", 1}, {"name", "Web server"}, {"on", true}, {"locked", false}}));
  EXPECT_EQ(doc["outlets"][4]["on"], false);
}

TEST_F(CliTest, SendsWhatTheWindowSends) {
  Zvk(At({"status"}));
  const auto log = sim_.Requests();
  // A status run is exactly two reads, and their order is checked below: first the outlets' page,
  // then /support.htm.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].target, "/index.htm");
  EXPECT_EQ(log[1].target, "/support.htm");
  EXPECT_EQ(log[0].version, "HTTP/1.0");
  // Compared letter for letter together with the HTTP version and Accept, so a library default
  // slipping into the headers shows up here.
  EXPECT_EQ(log[0].Header("User-Agent"),
            "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0; Q312461; .NET CLR 1.0.3705)");
  EXPECT_EQ(log[0].Header("Accept"), "text/html, */*");
}

TEST_F(CliTest, PasswordFromStandardInput) {
  // Otherwise the variable set for these tests could supply the password and hide a
  // --password-stdin that does nothing.
  test::UnsetEnvironment("ZVK_PASSWORD");
  const Outcome run = Zvk(At({"--password-stdin", "status"}), "secret\n");
  EXPECT_EQ(run.exit, 0) << run.err;
}

TEST_F(CliTest, FailuresSayWhatHappenedAndExitOne) {
  test::SetEnvironment("ZVK_PASSWORD", "wrong");
  EXPECT_EQ(Zvk(At({"status"})).err, "zvk: The controller at 127.0.0.1 port " +
                                         std::to_string(sim_.Port()) +
                                         " refused user admin: wrong user name or password (403 "
                                         "Forbidden).\n");

  // The right password has to be back first, or the next run would end in 403 before the 404 could
  // show.
  test::SetEnvironment("ZVK_PASSWORD", "secret");
  sim_.SetStatus("/index.htm", 404);
  const Outcome missing = Zvk(At({"status"}));
  EXPECT_EQ(missing.exit, 1);
  EXPECT_EQ(missing.err, "zvk: The controller has no page /index.htm (404 Not Found).\n");

  const int port = test::UnusedLoopbackPort();
  const Outcome refused = Zvk(At({"status"}, port));
  EXPECT_EQ(refused.exit, 1);
  EXPECT_EQ(refused.err, "zvk: Cannot connect to the controller at 127.0.0.1 port " +
                             std::to_string(port) + ": the connection was refused.\n");
  EXPECT_EQ(refused.out, "");

  // The page arrives with a good status but a state that is no hexadecimal number, so this failure
  // comes from reading the page, not from the connection.
  test::RawListener bad({test::OkReply("<!-- state=0g lock=00 --> and some more text")});
  EXPECT_EQ(Zvk(At({"status"}, bad.Port())).err, "zvk: '0xg' is not a valid integer value\n");
}

TEST_F(CliTest, SwitchesAndReadsBack) {
  const Outcome on = Zvk(At({"on", "5"}));
  EXPECT_EQ(on.exit, 0) << on.err;
  // Only the outlets named in the command are listed, not all eight.
  EXPECT_EQ(on.out, " 5  Camera                      on\n");
  // The simulator's own state is checked too, so the printed "on" is more than an echo of the
  // request.
  EXPECT_TRUE(sim_.Controller().State().outlets[4].on);

  // The range 6-7 and the single numbers make outlets 1, 3, 6 and 7. Outlets 6 and 7 are off
  // already: they are listed in the output, but the commands compared below hold no request for
  // them.
  const Outcome off = Zvk(At({"off", "1,3,6-7"}));
  EXPECT_EQ(off.exit, 0) << off.err;
  EXPECT_EQ(off.out,
            " 1  Web server                  off\n"
            " 3  Switch                      off\n"
            " 6  Desk lamp                   off\n"
            " 7  Fan                         off\n");

  // Outlet 1 was switched off by the run before, so toggling turns it on.
  const Outcome toggle = Zvk(At({"toggle", "1"}));
  EXPECT_EQ(toggle.out, " 1  Web server                  on\n");

  std::vector<std::string> commands;
  for (const auto& request : sim_.Requests()) {
    if (request.target.starts_with("/outlet?")) commands.push_back(request.target);
  }
  // Requests of all three runs in order: one for "on", two for "off", one for "toggle".
  EXPECT_EQ(commands, (std::vector<std::string>{"/outlet?5=ON", "/outlet?1=OFF", "/outlet?3=OFF",
                                                "/outlet?1=ON"}));
}

TEST_F(CliTest, NothingToDoIsSaidSo) {
  // Both outlets start out on. Having nothing to do counts as success, and the loop below confirms
  // that pages were read but nothing was switched.
  const Outcome run = Zvk(At({"on", "1-2"}));
  EXPECT_EQ(run.exit, 0);
  EXPECT_EQ(run.out, "Outlets 1 and 2 are already on.\n");
  for (const auto& request : sim_.Requests()) EXPECT_FALSE(request.target.starts_with("/outlet"));
}

// "all" goes out as one request; a locked outlet stays as it is, and that is said (standard
// error, the JSON's note) and refused as a locked outlet is (exit status 3).
TEST_F(CliTest, AllUsesOneRequestAndSaysWhatStayedLocked) {
  // Element 7 is outlet 8, which starts out off.
  sim_.Controller().Modify([](sim::SimState& s) { s.outlets[7].locked = true; });
  const Outcome run = Zvk(At({"on", "all"}));
  EXPECT_EQ(run.exit, 3) << run.err;
  // The locked outlet still appears in the list, marked as locked.
  EXPECT_NE(run.out.find(" 8  Spare                       off    locked\n"), std::string::npos);
  EXPECT_EQ(run.err, "zvk: Outlet 8 (Spare) is locked and stayed off.\n");
  int allRequests = 0;
  // The comparison yields 0 or 1, so the sum counts the matching requests.
  for (const auto& request : sim_.Requests()) allRequests += request.target == "/outlet?a=ON";
  EXPECT_EQ(allRequests, 1);
  const Outcome json = Zvk(At({"--json", "off", "all"}));
  // Outlet 8 is off, which is what "off all" asks for, yet the status is 3 again: a lock among the
  // outlets is reported whichever way they are switched.
  EXPECT_EQ(json.exit, 3);
  const auto document = nlohmann::json::parse(json.out);
  EXPECT_EQ(document["locked"], nlohmann::json::array({8}));
  EXPECT_EQ(document["note"], "Outlet 8 (Spare) is locked and stayed off.");
  EXPECT_TRUE(document["outlets"][7]["locked"]);

  // Named by itself, the locked outlet is refused outright, with a different sentence from the one
  // for "all".
  const Outcome locked = Zvk(At({"on", "8"}));
  EXPECT_EQ(locked.exit, 3);
  EXPECT_EQ(locked.err, "zvk: Outlet 8 is locked and cannot be switched.\n");
}

TEST_F(CliTest, OlderControllersGetTheOlderLinks) {
  // Model 1 takes links with the action in the path: "off 2" becomes /outletoff?2 where newer
  // models get /outlet?2=OFF, and cycling uses /outletgl?1.
  sim_.Controller().Modify([](sim::SimState& s) { s.model = 1; });
  EXPECT_EQ(Zvk(At({"off", "2"})).exit, 0);
  EXPECT_EQ(Zvk(At({"--json", "cycle", "1"})).exit, 0);
  std::vector<std::string> commands;
  for (const auto& request : sim_.Requests()) {
    // No question mark in the prefix, because in the older links the action stands before it.
    if (request.target.starts_with("/outlet")) commands.push_back(request.target);
  }
  EXPECT_EQ(commands, (std::vector<std::string>{"/outletoff?2", "/outletgl?1"}));
}

TEST_F(CliTest, AControllerThatDoesNotFollowFailsAfterTheWait) {
  // Requests are accepted, but the outlets keep their state.
  sim_.Controller().Modify([](sim::SimState& s) { s.ignoresSwitching = true; });
  const Outcome run = Zvk(At({"off", "1", "--wait", "0.6"}));
  EXPECT_EQ(run.exit, 1);
  // The list shows the state that was read, not the one that was asked for.
  EXPECT_EQ(run.out, " 1  Web server                  on\n");
  EXPECT_EQ(run.err, "zvk: The controller did not reach the requested state within 0.6 s.\n");

  // The same command against the same controller succeeds, because without waiting zvk vouches
  // only for having sent the request.
  const Outcome noWait = Zvk(At({"off", "1", "--no-wait"}));
  EXPECT_EQ(noWait.exit, 0);
  EXPECT_EQ(noWait.out, "Sent 1 request.\n");
}

TEST_F(CliTest, DryRunSendsNoCommand) {
  const Outcome run = Zvk(At({"off", "1-2", "--dry-run"}));
  EXPECT_EQ(run.exit, 0) << run.err;
  const std::string base = "GET http://127.0.0.1:" + std::to_string(sim_.Port());
  // Whole addresses, one line for each request that would go out. The list depends on the state
  // read beforehand: both outlets are on, so both need an OFF.
  EXPECT_EQ(run.out, base + "/outlet?1=OFF\n" + base + "/outlet?2=OFF\n");
  EXPECT_EQ(run.out.find("secret"), std::string::npos);
  // The simulator's state proves that the printed requests were not sent as well.
  EXPECT_TRUE(sim_.Controller().State().outlets[0].on);

  const Outcome script = Zvk(At({"script", "7", "--dry-run"}));
  // The line number is padded to three digits, as in a real run.
  EXPECT_EQ(script.out, base + "/script?run007=run\n");
  EXPECT_TRUE(sim_.Controller().State().scriptRuns.empty());
}

TEST_F(CliTest, CycleComesBackOn) {
  const Outcome run = Zvk(At({"cycle", "2"}));
  EXPECT_EQ(run.exit, 0) << run.err;
  // The line is printed once the outlet is on again, so success covers the way back and not just
  // the switching off.
  EXPECT_EQ(run.out, " 2  Router                      on\n");
  // Outlet 6 is off. Cycling would end with it on, which is a change nobody asked for, so it is
  // refused with status 3.
  const Outcome off = Zvk(At({"cycle", "6"}));
  EXPECT_EQ(off.exit, 3);
  EXPECT_EQ(off.err, "zvk: Outlet 6 is off; only an outlet that is on can be cycled.\n");
}

TEST_F(CliTest, ScriptStartsAtTheLine) {
  const Outcome run = Zvk(At({"script", "2"}));
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(run.out, "Started the script at line 002.\n");
  EXPECT_EQ(sim_.Controller().State().scriptRuns, std::vector<std::string>{"002"});
  // 128 is one past the last line, "1x" has a letter behind the digit, and "0127" has four digits
  // although its value would fit. Each is a usage mistake with the same sentence.
  for (const char* bad : {"128", "1x", "0127", ""}) {
    const Outcome refused = Zvk(At({"script", bad}));
    EXPECT_EQ(refused.exit, 2) << bad;
    EXPECT_EQ(refused.err, "zvk: Value must be 000 to 127\n") << bad;
  }
}

TEST_F(CliTest, UnreachableControllerFailsInOneLine) {
  const int port = test::UnusedLoopbackPort();
  const Outcome run = Zvk(At({"on", "1"}, port));
  EXPECT_EQ(run.exit, 1);
  // Nothing beyond the one sentence, and standard output stays empty for scripts that read it.
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
  EXPECT_EQ(run.out, "");
}

TEST_F(CliTest, ResetAllPostsTheFactoryDefaults) {
  const Outcome run = Zvk(At({"reset", "all", "--yes"}));
  EXPECT_EQ(run.exit, 0) << run.err;
  std::vector<std::string> requests;
  for (const auto& r : sim_.Requests()) {
    // Leaves out the page reads that identify the controller, so that only requests which change
    // something are compared.
    if (r.target != "/index.htm" && r.target != "/support.htm") {
      requests.push_back(r.method + " " + r.target);
    }
  }
  // The order is part of the check: outlets off first, then the forms. With the nine autoping and
  // eight user posts added below, the list comes to 24 requests.
  std::vector<std::string> expected = {"GET /outlet?a=OFF", "POST /unitnames.cgi",
                                       "POST /powloss.cgi", "POST /userlinks.cgi",
                                       "POST /delay.cgi"};
  for (int i = 0; i < 9; ++i) expected.push_back("POST /autoping.cgi");
  for (int i = 0; i < 8; ++i) expected.push_back("POST /users.cgi");
  // The network form carries the factory address and port, so it has to be last: posts after it
  // might no longer find the controller where it was.
  expected.insert(expected.end(), {"POST /usersets.cgi", "POST /network.cgi"});
  EXPECT_EQ(requests, expected);
  // slept_ collects the pauses between the posts. The start value is in milliseconds, so the sum
  // is too: 22750 is 22.75 seconds.
  EXPECT_EQ(std::accumulate(slept_.begin(), slept_.end(), std::chrono::milliseconds(0)),
            std::chrono::milliseconds(22750))
      << "the window's pauses, less its disconnect and final refresh";
  EXPECT_NE(run.out.find("Resetting Users\n"), std::string::npos);
  // The names form sets the controller's name to that of its model.
  EXPECT_EQ(sim_.Controller().State().controllerName, "Larkspur Switch IV");
}

TEST_F(CliTest, ResetNamesAsksFirst) {
  // With nobody to ask, the missing --yes is a usage mistake, so the status is 2 and not 3.
  EXPECT_EQ(Zvk(At({"reset", "names"})).exit, 2) << "no terminal, no --yes";
  environment_.interactive = true;
  const Outcome declined = Zvk(At({"reset", "names"}), "n\n");
  EXPECT_EQ(declined.exit, 3) << "refused, not a failure of the controller";
  // The question ends without a line break and goes to standard error like the message, so the two
  // run together here.
  EXPECT_EQ(declined.err,
            "Reset all outlet names and links to default? [y/N] zvk: Nothing was reset.\n");
  // Checked before the accepted run, whose two forms would hide a post made in spite of the "n".
  EXPECT_TRUE(sim_.Controller().State().forms.empty());

  const Outcome run = Zvk(At({"reset", "names", "--link-base", "http://docs.test"}), "y\n");
  EXPECT_EQ(run.exit, 0) << run.err;
  const auto forms = sim_.Controller().State().forms;
  // The names form and the links form. ASSERT, because the second one is looked into below.
  ASSERT_EQ(forms.size(), 2u);
  // The last field shows how an address is made: the given base, a slash, then the page.
  EXPECT_EQ(forms[1].fields.back(),
            (std::pair<std::string, std::string>{"lnkhref4", "http://docs.test/S.html"}));
}

TEST_F(CliTest, ResetDryRunListsThePosts) {
  // Neither --yes nor a terminal is given: a run that posts nothing has nothing to confirm.
  const Outcome run = Zvk(At({"reset", "names", "--dry-run"}));
  EXPECT_EQ(run.exit, 0) << run.err;
  // Bodies are printed form-encoded as they would be sent: a space becomes a plus, a comma %2C, a
  // slash %2F. Without --link-base the built-in one is used.
  EXPECT_EQ(run.out,
            "POST /unitnames.cgi ctrlname=Larkspur+Switch+IV&outname1=Outlet+1&outname2=Outlet+2&"
            "outname3=Outlet+3&outname4=Outlet+4&outname5=Outlet+5&outname6=Outlet+6&"
            "outname7=Outlet+7&outname8=Outlet+8\n"
            "POST /userlinks.cgi lnkdesc1=Manual&lnkdesc2=FAQ&lnkdesc3=Product+Information&"
            "lnkdesc4=Halvorn%2C+Inc.&lnkhref1=http%3A%2F%2Fwww.halvorn.example%2FP.html&"
            "lnkhref2=http%3A%2F%2Fwww.halvorn.example%2FQ.html&"
            "lnkhref3=http%3A%2F%2Fwww.halvorn.example%2FR.html&"
            "lnkhref4=http%3A%2F%2Fwww.halvorn.example%2FS.html\n");
  EXPECT_TRUE(sim_.Controller().State().forms.empty());
}

TEST_F(CliTest, ResetReportsFailedPostsAndGoesOn) {
  sim_.SetStatus("/powloss.cgi", 404);
  const Outcome run = Zvk(At({"reset", "all", "--yes"}));
  EXPECT_EQ(run.exit, 1);
  // The failed post is reported when it happens, without the zvk prefix; the closing line gives
  // the count and goes with status 1.
  EXPECT_EQ(run.err,
            "Error encountered during POST: HTTP/1.1 404 Not Found\n"
            "zvk: 1 post failed; the messages above say why.\n");
  // The power loss form is the second of many, and the last form still arrived, so one failure
  // does not end the reset.
  EXPECT_EQ(sim_.Controller().State().forms.back().path, "/network.cgi");
}

TEST_F(CliTest, WhatTheWindowSavedIsUsed) {
  test::TempDir dir;
  JsonSettingsStore settings(dir.Path());
  test::FakeSecretStore secrets;
  test::FakeUi ui;
  CurlHttpClient http;
  // The window writes to the same two stores zvk reads from later, so this test fails if the two
  // disagree on a key or a format.
  TForm1 window(ui, http, "/usr/bin/zvk-switcher", {}, &settings, &secrets);
  window.LoadSettings();
  window.EdtURL.SetText("127.0.0.1");
  window.EdtPort.SetText(std::to_string(sim_.Port()));
  window.EdtUser.SetText("admin");
  window.EdtPassword.SetText("secret");
  // Closing the window is what saves the fields set above.
  window.FormClose();

  // From here on the password can come only from the secret store.
  test::UnsetEnvironment("ZVK_PASSWORD");
  environment_.settings = &settings;
  environment_.secrets = &secrets;
  const Outcome run = Zvk({"status"});
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_TRUE(run.out.starts_with("Lab Rack A: Larkspur Switch IV\n"));

  // The address is still in the settings, but the password cannot be read.
  secrets.available = false;
  EXPECT_EQ(Zvk({"status"}).exit, 2) << "without the secret store the password is missing";
  // A password waiting on standard input is not used unasked; the run below differs only by
  // --password-stdin and succeeds.
  EXPECT_EQ(Zvk({"status"}, "secret\n").exit, 2);
  EXPECT_EQ(Zvk({"--password-stdin", "status"}, "secret\n").exit, 0);
}

// The window's saved password is for its saved controller only: naming another address or port
// never sends it there.
TEST_F(CliTest, TheSavedPasswordGoesOnlyToTheSavedController) {
  test::TempDir dir;
  JsonSettingsStore settings(dir.Path());
  test::FakeSecretStore secrets;
  // Written straight to the file, in the form the window uses, with the simulator's port put in
  // between the two pieces of text.
  test::TempDir::Write(
      settings.FileFor(WindowSettingsKey()),
      R"({"URL": "127.0.0.1", "Port": ")" + std::to_string(sim_.Port()) + R"(", "User": "admin"})");
  // Secrets are filed under the settings key and the field name, apart from the settings file,
  // which holds no password.
  secrets.secrets[{WindowSettingsKey(), "Pass"}] = "secret";
  environment_.settings = &settings;
  environment_.secrets = &secrets;
  test::UnsetEnvironment("ZVK_PASSWORD");

  // Listens where the saved password must not go, and would log any request that came.
  test::RawListener other({test::OkReply("<html></html>")});
  const std::string otherPort = std::to_string(other.Port());
  // Another port on the saved address, another port with the address left to the settings, and
  // another name for the same machine. "localhost" counts as elsewhere: the address is compared as
  // written, not by where it leads.
  const std::vector<std::string> elsewhere[] = {
      {"--address", "127.0.0.1", "--port", otherPort, "status"},
      {"--port", otherPort, "status"},
      {"--address", "localhost", "status"}};
  for (const auto& arguments : elsewhere) {
    const Outcome run = Zvk(arguments);
    EXPECT_EQ(run.exit, 2) << arguments[1];
    EXPECT_EQ(run.err, "zvk: The saved password is for the controller at 127.0.0.1 port " +
                           std::to_string(sim_.Port()) +
                           "; give the password for this one with ZVK_PASSWORD or "
                           "--password-stdin.\n");
  }
  // The refusal comes before any connection, so not even a request without the password went out.
  EXPECT_TRUE(other.Requests().empty());

  // Naming the saved port explicitly still means the saved controller, so its password may be
  // used.
  EXPECT_EQ(Zvk({"--port", std::to_string(sim_.Port()), "status"}).exit, 0) << "the same one";
  EXPECT_EQ(Zvk({"status"}).exit, 0);
  // No user was given on the command line: it comes from the settings too.
  EXPECT_EQ(sim_.Requests().back().user, "admin");
}

// zvk refuses what the window disables for the model it identified, dry runs included, and
// sends no command.
TEST_F(CliTest, CommandsTheModelIsNotOfferedAreRefused) {
  const struct {
    // Model 0 stands for a controller that was not identified. It loses the commands that concern
    // all outlets or names; model 1 is known, but has no Reset All.
    int model;
    std::vector<std::string> command;
    const char* reason;
  } cases[] = {
      {0, {"on", "all"}, "Switching all outlets at once needs an identified controller"},
      {0, {"off", "all", "--dry-run"}, "Switching all outlets at once needs an identified"},
      {0, {"reset", "names", "--yes"}, "Reset Names needs an identified controller"},
      {0, {"reset", "all", "--dry-run"}, "Reset All needs an identified controller"},
      {1, {"reset", "all", "--yes"}, "Reset All is not offered for the Kestrel Switch Unit"},
  };
  for (const auto& c : cases) {
    sim_.Controller().Modify([&](sim::SimState& s) { s.model = c.model; });
    // The log is emptied so that the loop below judges this case alone.
    sim_.ClearRequests();
    const Outcome run = Zvk(At(c.command));
    EXPECT_EQ(run.exit, 3) << c.command[1];
    EXPECT_TRUE(run.err.starts_with(std::string("zvk: ") + c.reason)) << run.err;
    EXPECT_EQ(run.out, "") << c.command[1];
    for (const auto& request : sim_.Requests()) {
      // Finding out the model takes page reads, so those are allowed; a switching request or a
      // form is not.
      EXPECT_TRUE(request.target == "/index.htm" || request.target == "/support.htm" ||
                  request.target == "/register.htm")
          << request.target;
    }
  }
  EXPECT_TRUE(sim_.Controller().State().forms.empty());
  sim_.Controller().Modify([](sim::SimState& s) { s.model = 0; });
  // Still model 0, but switching a single outlet does not depend on knowing the model.
  EXPECT_EQ(Zvk(At({"off", "1"})).exit, 0) << "one outlet at a time is offered, as in the window";
}

TEST_F(CliTest, ControllerTextCannotDriveTheTerminal) {
  sim_.Controller().Modify([](sim::SimState& s) {
    // Escape sequences that a terminal would obey: this one sets the window title, and the outlet
    // name below begins with one that clears the screen.
    s.controllerName = "Rack\x1B]0;owned\x07!";
    s.outlets[0].name = "\x1B[2JWeb\bserver\r";
  });
  const Outcome run = Zvk(At({"status"}));
  EXPECT_EQ(run.exit, 0) << run.err;
  // Control characters come out as visible text, such as \x08 for the backspace and \x0d for the
  // carriage return, and the rest of the name stays as it is.
  EXPECT_TRUE(
      run.out.starts_with("Rack\\x1b]0;owned\\x07!: Larkspur Switch IV\n"
                          " 1  \\x1b[2JWeb\\x08server\\x0d"))
      << run.out;
  EXPECT_EQ(run.out.find('\x1B'), std::string::npos);

  // JSON writes control characters as escapes, so the document can keep the exact name, and the
  // reader gets it back unchanged. Escaping it beforehand as for the terminal would alter the
  // data.
  const auto json = nlohmann::json::parse(Zvk(At({"--json", "status"})).out);
  EXPECT_EQ(json["outlets"][0]["name"], "\x1B[2JWeb\bserver\r") << "JSON escapes by itself";
}

TEST_F(CliTest, UsageErrorsExitTwo) {
  EXPECT_EQ(Zvk({}).exit, 2);
  EXPECT_EQ(Zvk(At({"launch"})).exit, 2);
  EXPECT_EQ(Zvk(At({"on"})).exit, 2);
  // The controller has eight outlets, so 9 is one too many.
  EXPECT_EQ(Zvk(At({"on", "9"})).err,
            "zvk: \"9\" is not an outlet: use 1 to 8, a range such as 5-7, a name, or all.\n");
  // Neither the command line nor the settings give an address, and the sentence names both.
  EXPECT_EQ(Zvk({"status"}).err,
            "zvk: Give the controller's address with --address (no controller is saved).\n");
  test::UnsetEnvironment("ZVK_PASSWORD");
  const Outcome noPassword = Zvk(At({"status"}));
  EXPECT_EQ(noPassword.exit, 2);
  // Covers the whole test: even "on 9" was turned down without asking the controller, whereas an
  // unknown name can be judged only after reading the outlets.
  EXPECT_TRUE(sim_.Requests().empty());
  const Outcome help = Zvk({"--help"});
  EXPECT_EQ(help.exit, 0);
  EXPECT_NE(help.out.find("--password-stdin"), std::string::npos);
}

}  // namespace
}  // namespace zvk
