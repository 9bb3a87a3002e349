// Switching and cycling from the window, against the simulated controller.
#include <gtest/gtest.h>

#include <atomic>

#include "app/Hourglass.h"
#include "support/FormFixture.h"
#include "support/RawListener.h"

namespace zvk {
namespace {

using std::chrono::milliseconds;
using Pauses = std::vector<milliseconds>;
using Paths = std::vector<std::string>;

class SwitchOutletsTest : public test::FormFixture {
 protected:
  // The model is passed on to the simulated controller, so a derived fixture can run the same form
  // against another one.
  explicit SwitchOutletsTest(int model = 9) : FormFixture(model) {}

  // Every later request goes nowhere: a refused connection.
  void Unplug() { ConnectTo("127.0.0.1", std::to_string(test::UnusedLoopbackPort())); }
};

TEST_F(SwitchOutletsTest, SwitchTogglesTheOutletAndReadsTheStatus) {
  ReadStatusThenForget();
  form_->Click(form_->SwitchButton(3));
  // Outlet 3 was read as on, so the click asks for off. The status pages follow the command, after
  // the single pause checked next.
  EXPECT_EQ(Targets(), (Paths{"/outlet?3=OFF", "/index.htm", "/support.htm"}));
  EXPECT_EQ(ui_.pauses, Pauses{milliseconds(500)});
  EXPECT_EQ(SwitchCaptions(), "on on off on off off off off");
  // An outlet that is off offers no cycle button.
  EXPECT_FALSE(form_->CycleButton(3).Visible());

  sim_.ClearRequests();
  form_->Click(form_->SwitchButton(5));
  EXPECT_EQ(Targets().front(), "/outlet?5=ON");
  EXPECT_FALSE(ui_.busy);
  EXPECT_FALSE(http_.Connected());
}

TEST_F(SwitchOutletsTest, SwitchNeedsAStatusFirst) {
  form_->Click(form_->SwitchButton(1));
  EXPECT_EQ(ui_.dialogs,
            std::vector<std::string>{"You must successfully obtain the status first."});
  EXPECT_TRUE(sim_.Requests().empty());
}

TEST_F(SwitchOutletsTest, SwitchAndCycleRefuseWhileBusy) {
  ReadStatusThenForget();
  {
    // Holds the window busy until the end of this block. The clicks are dropped silently: no
    // request goes out and no dialog appears.
    TGeneral_RAII_HourGlass busy(ui_);
    // These two call the handlers directly, so the handlers themselves must refuse while the
    // window is busy.
    form_->SwitchButtonClick(form_->SwitchButton(1));
    form_->CycleButtonClick(form_->CycleButton(1));
    form_->Click(form_->BtnAllOn);
    form_->Click(form_->BtnRunScript1);
  }
  EXPECT_TRUE(sim_.Requests().empty());
  EXPECT_TRUE(ui_.dialogs.empty());
}

TEST_F(SwitchOutletsTest, FailedSwitchShowsADialogAndSkipsTheRead) {
  ReadStatusThenForget();
  Unplug();
  form_->Click(form_->SwitchButton(1));
  ASSERT_EQ(ui_.dialogs.size(), 1u);
  // The dialog's text ends with the name of the action that failed, after the cause.
  EXPECT_TRUE(ui_.dialogs[0].ends_with(": the connection was refused. - Switch Outlet"))
      << ui_.dialogs[0];
  // The pause belongs to the read after a successful command, so its absence shows that the
  // failure ended the action there.
  EXPECT_TRUE(ui_.pauses.empty());
  EXPECT_EQ(SwitchCaptions(), "on on on on off off off off") << "the panel keeps its captions";
}

TEST_F(SwitchOutletsTest, AllOnReadsThreeTimesAllOffOnce) {
  ReadStatusThenForget();
  form_->Click(form_->BtnAllOn);
  EXPECT_EQ(Targets().front(), "/outlet?a=ON");
  // Two pauses serve three reads, so one of the reads has no pause of its own.
  EXPECT_EQ(ui_.pauses, (Pauses{milliseconds(1000), milliseconds(2000)}));
  EXPECT_EQ(StatusReads(), 3);
  EXPECT_EQ(SwitchCaptions(), "on on on on on on on on");

  sim_.ClearRequests();
  ui_.pauses.clear();
  form_->Click(form_->BtnAllOff);
  EXPECT_EQ(Targets().front(), "/outlet?a=OFF");
  EXPECT_EQ(ui_.pauses, Pauses{milliseconds(250)});
  EXPECT_EQ(StatusReads(), 1);
  EXPECT_EQ(SwitchCaptions(), "off off off off off off off off");
}

// Unlike a single switch, which reports its failure in a dialog, all-on lets it reach the error
// box. The window must still come out of its busy state.
TEST_F(SwitchOutletsTest, AllOnThatCannotReachGoesToTheDefaultErrorBox) {
  ReadStatusThenForget();
  Unplug();
  form_->Click(form_->BtnAllOn);
  ASSERT_EQ(ui_.errorBoxes.size(), 1u);
  EXPECT_TRUE(ui_.errorBoxes[0].starts_with("Cannot connect to the controller"));
  EXPECT_TRUE(ui_.pauses.empty());
  EXPECT_TRUE(ui_.dialogs.empty());
  EXPECT_FALSE(ui_.busy);
}

// The simulated controller of the demo: an outlet cycled from the window shows off at the first
// read and on again at the second, so the demo shows the whole cycle.
TEST(DemoCycleTest, TheWindowSeesTheWholeCycle) {
  // The simulator's clock stands still except when a pause of the window moves it, so the test
  // needs no real waiting. It is atomic because the server may read it from its own threads.
  std::atomic<std::chrono::milliseconds> elapsed{std::chrono::milliseconds(0)};
  sim::SimServer sim({9, "admin", "secret"},
                     [&] { return sim::SimController::Clock::time_point{} + elapsed.load(); });
  sim.Start();
  test::FakeUi ui;
  // The window's pauses are coarse timers, which may end up to 5 % early.
  ui.onPause = [&](std::chrono::milliseconds d) { elapsed = elapsed.load() + d * 95 / 100; };
  CurlHttpClient http;
  TForm1 form(ui, http, "zvk-switcher", {});
  form.EdtURL.SetText("127.0.0.001");
  form.EdtPort.SetText(std::to_string(sim.Port()));
  form.EdtUser.SetText("admin");
  form.EdtPassword.SetText("secret");
  form.Click(form.BtnGetStatus);
  std::vector<std::string> captions;
  // Attached after the first status read, so the list holds just what the cycle shows. A "?" is
  // skipped because it is no state.
  form.SwitchButton(1).onUpdate = [&](const Control& button) {
    if (button.Text() != "?") captions.push_back(button.Text());
  };
  form.Click(form.CycleButton(1));
  EXPECT_EQ(captions.front(), "off") << "the first read, 1 s after";
  EXPECT_EQ(captions.back(), "on") << "the second, 3 s after";
}

TEST_F(SwitchOutletsTest, CycleReadsTwice) {
  ReadStatusThenForget();
  form_->Click(form_->CycleButton(2));
  EXPECT_EQ(Targets().front(), "/outlet?2=CCL");
  // The pauses add up to the 3 s after which the second read is expected to find the outlet on
  // again.
  EXPECT_EQ(ui_.pauses, (Pauses{milliseconds(1000), milliseconds(2000)}));
  EXPECT_EQ(StatusReads(), 2);

  Unplug();
  ui_.pauses.clear();
  form_->Click(form_->CycleButton(1));
  EXPECT_EQ(ui_.dialogs.size(), 1u);
  // A failed cycle takes the same route as a failed switch: a dialog and no further read.
  EXPECT_TRUE(ui_.dialogs.back().ends_with(" - Cycle Outlet"));
  EXPECT_TRUE(ui_.pauses.empty());
}

class InvertedSwitchTest : public SwitchOutletsTest {
 protected:
  InvertedSwitchTest() : SwitchOutletsTest(14) {}
};

TEST_F(InvertedSwitchTest, InvertSwapsRequestsAndButtons) {
  form_->CbxInvertState.SetChecked(true);  // reads the status, which keeps the tick
  // Ticking the box has already caused requests, which must be cleared for front() to be the
  // command of the click.
  sim_.ClearRequests();
  ASSERT_EQ(form_->SwitchButton(1).Text(), "off");
  // The caption "off" read through the inversion asks for off, which matches the outlet's real
  // state of on.
  form_->Click(form_->SwitchButton(1));  // shows off, so the controller's outlet is on
  EXPECT_EQ(Targets().front(), "/outlet?1=OFF");

  sim_.ClearRequests();
  ui_.pauses.clear();
  form_->Click(form_->BtnAllOn);  // sends all-off and takes its pause
  EXPECT_EQ(Targets().front(), "/outlet?a=OFF");
  EXPECT_EQ(ui_.pauses, Pauses{milliseconds(250)});
  EXPECT_EQ(StatusReads(), 1);

  sim_.ClearRequests();
  ui_.pauses.clear();
  // The swap brings the other command's follow-up with it: all-off sends all-on and reads three
  // times.
  form_->Click(form_->BtnAllOff);
  EXPECT_EQ(Targets().front(), "/outlet?a=ON");
  EXPECT_EQ(StatusReads(), 3);
}

class OlderDialectTest : public SwitchOutletsTest {
 protected:
  OlderDialectTest() : SwitchOutletsTest(1) {}
};

TEST_F(OlderDialectTest, UsesTheOlderLinks) {
  ReadStatusThenForget();
  form_->Click(form_->SwitchButton(1));
  // The same button now sends the opposite command, because the status read after the first click
  // changed its caption to off.
  form_->Click(form_->SwitchButton(1));
  form_->Click(form_->CycleButton(2));
  form_->Click(form_->BtnAllOff);
  Paths commands;
  for (const auto& target : Targets()) {
    // Drops the status reads between the commands. /support.htm is not filtered, so a request for
    // it would fail the comparison.
    if (target != "/index.htm") commands.push_back(target);
  }
  EXPECT_EQ(commands, (Paths{"/outletoff?1", "/outleton?1", "/outletgl?2", "/outletoff?a="}));
}

TEST_F(SwitchOutletsTest, AfterAFailedReadTheQueryFormsAreUsed) {
  ReadStatusThenForget();
  // The 404 lets the status page be read but fails the identification after it; setting 0
  // afterwards restores the normal answer.
  sim_.SetStatus("/support.htm", 404);
  form_->GetStatus();  // fails in identification: type 0, captions as read
  sim_.SetStatus("/support.htm", 0);
  sim_.ClearRequests();
  form_->Click(form_->SwitchButton(5));
  // Outlet 5 still has the caption "off" from the page that was read, so the click asks for on.
  EXPECT_EQ(Targets().front(), "/outlet?5=ON");
}

}  // namespace
}  // namespace zvk
