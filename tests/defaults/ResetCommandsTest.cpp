// Reset Names and Reset All from the administrative window, against the simulated controller.
#include <gtest/gtest.h>

#include <numeric>

#include "support/FormFixture.h"
#include "support/RawListener.h"

namespace zvk {
namespace {

using std::chrono::milliseconds;
using Strings = std::vector<std::string>;

// Clicks the form's buttons and then compares three records: the requests the simulator received,
// the pauses the form asked for, and the texts and questions it showed.
class ResetCommandsTest : public test::FormFixture {
 protected:
  ResetCommandsTest() : FormFixture(9, {"-ZQN"}) {}

  // Joins method and target, so that one comparison checks the kind, the address and the order of
  // the requests.
  Strings Requests() const {
    Strings requests;
    for (const auto& r : sim_.Requests()) requests.push_back(r.method + " " + r.target);
    return requests;
  }
  // The start value is a duration, because std::accumulate takes its result type from it. A sum
  // does not tell how the time was divided.
  milliseconds TotalPause() const {
    return std::accumulate(ui_.pauses.begin(), ui_.pauses.end(), milliseconds(0));
  }
};

TEST_F(ResetCommandsTest, ResetAllPostsEveryFormInOrder) {
  ReadStatusThenForget();
  // Outlet 8 is made on and locked behind the form's back; the status read that follows brings
  // this to the panel before the recorded requests are cleared.
  sim_.Controller().Modify([](sim::SimState& s) { s.outlets[7] = {"Spare", true, true}; });
  form_->Click(form_->BtnGetStatus);
  sim_.ClearRequests();
  const std::size_t textsBefore = StatusTexts().size();
  // The panel during the posts: as the last read left it; only a status read redraws it.
  std::string captionsDuringPosts;
  // The handler in place is copied into the lambda before it is replaced, and is called first, so
  // the status texts are still recorded. Calling the member from inside instead would call this
  // lambda again without end.
  form_->StatusBar.onUpdate = [&, record = form_->StatusBar.onUpdate](const Control& bar) {
    record(bar);
    if (bar.Text() == "Resetting Outlet Names") captionsDuringPosts = SwitchCaptions();
  };
  form_->Click(form_->BtnResetAll);
  // The command to switch all off has already gone out by now, yet outlets 1 to 4 still read "on":
  // the panel shows the earlier reading.
  EXPECT_EQ(captionsDuringPosts, "on on on on off off off on");

  Strings expected = {"GET /outlet?a=OFF", "POST /unitnames.cgi", "POST /powloss.cgi",
                      "POST /userlinks.cgi", "POST /delay.cgi"};
  // Nine AutoPing posts are eight deletions and one for the settings. The users take eight posts
  // here and a ninth to /usersets.cgi below.
  for (int i = 0; i < 9; ++i) expected.push_back("POST /autoping.cgi");
  for (int i = 0; i < 8; ++i) expected.push_back("POST /users.cgi");
  expected.insert(expected.end(), {"POST /usersets.cgi", "POST /network.cgi", "GET /index.htm",
                                   "GET /support.htm"});
  EXPECT_EQ(Requests(), expected);
  EXPECT_EQ(ui_.questions, Strings{"Reset all settings to default?"});
  EXPECT_EQ(TotalPause(), milliseconds(25250));
  EXPECT_TRUE(ui_.messages.empty());

  const Strings texts(StatusTexts().begin() + static_cast<long>(textsBefore), StatusTexts().end());
  const Strings steps = {
      "Resetting Outlet Names", "Resetting Power Recovery Options", "Resetting Links",
      "Resetting Delay and Refresh", "Resetting AutoPing Targets",
      // no connection is open, so the AutoPing step sets the client up again
      "Setting up HTTP communications to controller", "Resetting Users", "Resetting Network",
      "Waiting for network...", "Done - Disconnecting", "Ready", "Getting Switch Status"};

  // Only the leading texts are compared one by one; the status read adds further ones after them,
  // of which just the last is checked.
  EXPECT_EQ(Strings(texts.begin(), texts.begin() + static_cast<long>(steps.size())), steps);
  EXPECT_EQ(texts.back(), "Ready");

  const auto state = sim_.Controller().State();
  EXPECT_EQ(state.controllerName, "Larkspur Switch IV");
  EXPECT_EQ(state.outlets[0].name, "Outlet 1");
  EXPECT_EQ(state.links[3].description, "Halvorn, Inc.");
  EXPECT_EQ(state.links[0].address, "http://www.halvorn.example/P.html");
  EXPECT_EQ(form_->LabelControllerName.Text(), "Larkspur Switch IV") << "read back at the end";
  EXPECT_EQ(SwitchCaptions(), "off off off off off off off on") << "the locked outlet stays on";
  EXPECT_FALSE(ui_.busy);
}

TEST_F(ResetCommandsTest, ClosingTheWindowDuringResetAllSendsNothingMore) {
  ReadStatusThenForget();
  // The hook runs while a request is waiting for its answer, and the latency set below gives it
  // that time. It looks at the last request the simulator saw, so the list must not be empty when
  // back() is called.
  http_.SetKeepResponsive([this] {
    // the user closes the window while the unit names are being posted
    if (!sim_.Requests().empty() && sim_.Requests().back().target == "/unitnames.cgi") {
      form_->Click(form_->BtnExit);
    }
  });
  sim_.SetLatency(milliseconds(50));
  form_->Click(form_->BtnResetAll);
  const Strings sent = Requests();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), "POST /unitnames.cgi");
  EXPECT_EQ(ui_.closes, 1);
}

// A "no" skips the switching and the posts but not the reading at the end, nor the single pause of
// 500 ms.
TEST_F(ResetCommandsTest, DecliningResetAllStillReadsTheStatus) {
  ReadStatusThenForget();
  ui_.answer = false;
  form_->Click(form_->BtnResetAll);
  EXPECT_EQ(Requests(), (Strings{"GET /index.htm", "GET /support.htm"}));
  EXPECT_EQ(ui_.pauses, std::vector<milliseconds>{milliseconds(500)});
}

// Reset All begins by switching the outlets off. When that request fails, one error box is shown
// and the sequence ends, without a message per form and without pauses.
TEST_F(ResetCommandsTest, UnreachableControllerStopsResetAllAtOnce) {
  ReadStatusThenForget();
  ConnectTo("127.0.0.1", std::to_string(test::UnusedLoopbackPort()));
  form_->Click(form_->BtnResetAll);
  EXPECT_EQ(ui_.errorBoxes.size(), 1u);
  EXPECT_TRUE(ui_.messages.empty()) << "no form was posted";
  EXPECT_TRUE(ui_.pauses.empty());
  EXPECT_FALSE(form_->BtnAllOn.Enabled());
  EXPECT_FALSE(ui_.busy);
}

TEST_F(ResetCommandsTest, ResetNamesPostsTwoFormsAndReads) {
  ReadStatusThenForget();
  form_->Click(form_->BtnResetNames);
  EXPECT_EQ(Requests(), (Strings{"POST /unitnames.cgi", "POST /userlinks.cgi", "GET /index.htm",
                                 "GET /support.htm"}));
  EXPECT_EQ(ui_.questions, Strings{"Reset all outlet names and links to default?"});
  EXPECT_EQ(form_->Label(2).Text(), "Outlet 2");
  EXPECT_EQ(ui_.pauses, (std::vector<milliseconds>{milliseconds(500), milliseconds(500)}));

  // Unlike Reset All, a declined Reset Names sends nothing, not even the status read.
  sim_.ClearRequests();
  ui_.answer = false;
  form_->Click(form_->BtnResetNames);
  EXPECT_TRUE(sim_.Requests().empty());
}

// A failed post does not stop the next one: both forms are tried and each gives a message with its
// own prefix. The port is kept in a variable because the messages name it.
TEST_F(ResetCommandsTest, ResetNamesReportsEachFailedPost) {
  ReadStatusThenForget();
  const int port = test::UnusedLoopbackPort();
  ConnectTo("127.0.0.1", std::to_string(port));
  form_->Click(form_->BtnResetNames);
  const std::string refused = "Cannot connect to the controller at 127.0.0.1 port " +
                              std::to_string(port) + ": the connection was refused.";
  EXPECT_EQ(ui_.messages, (Strings{"Error encountered during POST Reset Outlets: " + refused,
                                   "Error encountered during POST Links: " + refused}));
  EXPECT_EQ(form_->StatusBar.Text(), refused) << "the status read reports its own failure";
}

// Calls the step directly, since a click on Reset All would end at the first failed request and
// not reach it. Nine failed posts at 500 ms each make 4500 ms.
TEST_F(ResetCommandsTest, FailedPostsOfResetUsersKeepTheirPauses) {
  ReadStatusThenForget();
  ConnectTo("127.0.0.1", std::to_string(test::UnusedLoopbackPort()));
  form_->ResetUsers();
  ASSERT_EQ(ui_.messages.size(), 9u);
  EXPECT_TRUE(ui_.messages[7].starts_with("Error encountered during POST Reset Users: "));
  EXPECT_TRUE(ui_.messages[8].starts_with("Error encountered during POST: "));
  EXPECT_EQ(TotalPause(), milliseconds(4500));
}

}  // namespace
}  // namespace zvk
