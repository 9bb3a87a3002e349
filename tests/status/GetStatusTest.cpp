// The status read in the window, against the simulated controller and a raw listener.
#include <gtest/gtest.h>

#include "app/Main.h"
#include "support/FormFixture.h"
#include "support/RawListener.h"

namespace zvk {
namespace {

using test::FormFixture;

// Filled by position in StatesOf and in the TypeRow tables, so the order of these fields must
// match both.
struct CommandStates {
  bool resetNames, allOn, allOff, resetAll, invertVisible;
};

CommandStates StatesOf(TForm1& form) {
  return {form.BtnResetNames.Enabled(), form.BtnAllOn.Enabled(), form.BtnAllOff.Enabled(),
          form.BtnResetAll.Enabled(), form.CbxInvertState.Visible()};
}

class GetStatusTest : public FormFixture {
 protected:
  explicit GetStatusTest(int model = 9) : FormFixture(model, {"-ZQN"}) {}
};

TEST_F(GetStatusTest, ReadsTheControllerIntoTheWindow) {
  // The simulator's outlets count from zero, the form's labels and buttons from one: outlets[7] is
  // the outlet shown by Label(8) and SwitchButton(8).
  sim_.Controller().Modify([](sim::SimState& s) {
    s.outlets[7].locked = true;
    s.outlets[0].name = "Web server with a long name!";  // 28 characters, 27 shown
  });
  form_->Click(form_->BtnGetStatus);

  // The panel reset says "Ready", before the read and inside it.
  EXPECT_EQ(StatusTexts(), (std::vector<std::string>{"Ready", "Getting Switch Status",
                                                     "Setting up HTTP communications to controller",
                                                     "Ready", "Setting Captions", "Ready"}));
  EXPECT_EQ(form_->ControllerType, 9);
  EXPECT_EQ(form_->LblZvkType.Text(), "Larkspur Switch IV");
  EXPECT_EQ(form_->LabelControllerName.Text(), "Lab Rack A");
  EXPECT_EQ(form_->Label(1).Text(), "Web server with a long name");
  EXPECT_EQ(form_->Label(8).Text(), "Spare");
  EXPECT_EQ(SwitchCaptions(), "on on on on off off off off");
  EXPECT_EQ(form_->SwitchButton(1).FontColor(), Color::Green);
  EXPECT_EQ(form_->SwitchButton(5).FontColor(), Color::Red);
  EXPECT_TRUE(form_->SwitchButton(5).Bold());
  // A lock disables the switch button and turns the cycle button into a disabled "Locked". Without
  // a lock, the cycle button is visible for outlet 1, which is on, and hidden for outlet 5, which
  // is off.
  EXPECT_FALSE(form_->SwitchButton(8).Enabled());
  EXPECT_TRUE(form_->CycleButton(1).Visible());
  EXPECT_FALSE(form_->CycleButton(5).Visible());
  EXPECT_EQ(form_->CycleButton(8).Text(), "Locked");
  EXPECT_FALSE(form_->CycleButton(8).Enabled());
  EXPECT_EQ(form_->CycleButton(5).Width(), 50);
  EXPECT_TRUE(ui_.dialogs.empty());
  EXPECT_FALSE(ui_.busy);
  EXPECT_FALSE(http_.Connected());
}

// The model the simulator imitates, and the type, label and command states the window must show
// after one read.
struct TypeRow {
  int model;
  int type;
  const char* label;
  CommandStates states;
};

class GetStatusPerTypeTest : public FormFixture, public ::testing::WithParamInterface<TypeRow> {
 protected:
  // GetParam is static and GoogleTest sets the parameter before it builds the fixture, so it can
  // be used here although the parameter base is constructed after FormFixture.
  GetStatusPerTypeTest() : FormFixture(GetParam().model, {"-ZQN"}) {}
};

TEST_P(GetStatusPerTypeTest, SetsCommandStatesForTheType) {
  const TypeRow& row = GetParam();
  // Shown beforehand, so that a hidden box afterwards proves that the read hid it and not that it
  // started out hidden.
  form_->CbxInvertState.SetVisible(true);
  form_->Click(form_->BtnGetStatus);
  EXPECT_EQ(form_->ControllerType, row.type);
  EXPECT_EQ(form_->LblZvkType.Text(), row.label);
  const CommandStates states = StatesOf(*form_);
  EXPECT_EQ(states.resetNames, row.states.resetNames);
  EXPECT_EQ(states.allOn, row.states.allOn);
  EXPECT_EQ(states.allOff, row.states.allOff);
  EXPECT_EQ(states.resetAll, row.states.resetAll);
  EXPECT_EQ(states.invertVisible, row.states.invertVisible);
  EXPECT_EQ(form_->StatusBar.Text(), "Ready");
}

// The rows cover the distinct outcomes: an unknown type enables no command, type 1 lacks only the
// reset of all outlets among the buttons, and the relay alone keeps the invert box. Test names are
// built from the type, so two rows must not share one.
INSTANTIATE_TEST_SUITE_P(
    Types, GetStatusPerTypeTest,
    ::testing::Values(TypeRow{0, 0, "Unknown Controller Type", {false, false, false, false, false}},
                      TypeRow{1, 1, "Kestrel Switch Unit", {true, true, true, false, false}},
                      TypeRow{13, 13, "Brannock Relay", {true, true, true, true, true}},
                      TypeRow{9, 9, "Larkspur Switch IV", {true, true, true, true, false}}),
    [](const ::testing::TestParamInfo<TypeRow>& row) {
      return "Type" + std::to_string(row.param.type);
    });

class RelayTest : public FormFixture {
 protected:
  RelayTest() : FormFixture(14) {}
};

// Inverting changes captions and colours but not the state behind them. Outlets 1 to 4 are on and
// read "off" in red, yet the cycle button still follows the real state and is visible for outlet
// 1.
TEST_F(RelayTest, InvertSwapsCaptionsAndKeepsItsTick) {
  form_->CbxInvertState.SetChecked(true);  // ticking runs the read itself
  EXPECT_EQ(StatusReads(), 1);
  EXPECT_TRUE(form_->CbxInvertState.Checked());
  EXPECT_TRUE(form_->CbxInvertState.Visible());
  EXPECT_EQ(SwitchCaptions(), "off off off off on on on on");
  EXPECT_EQ(form_->SwitchButton(1).FontColor(), Color::Red);
  EXPECT_TRUE(form_->CycleButton(1).Visible()) << "outlet 1 is on: its caption reads off";
  EXPECT_FALSE(form_->CycleButton(5).Visible());
}

// Model 9 is no relay, so the read takes the tick away and hides the box. Removing the tick is
// itself a change that starts a read; that second read finds the box unticked and the chain ends
// at two.
TEST_F(GetStatusTest, UntickingInvertForAnotherModelReadsOnceMore) {
  form_->CbxInvertState.SetVisible(true);
  form_->CbxInvertState.SetChecked(true);  // the first read, started by the tick
  EXPECT_EQ(StatusReads(), 2) << "the read unticks the box, which reads again";
  EXPECT_FALSE(form_->CbxInvertState.Checked());
  EXPECT_FALSE(form_->CbxInvertState.Visible());
  EXPECT_EQ(SwitchCaptions(), "on on on on off off off off");
}

TEST_F(GetStatusTest, EmptyPasswordAsksForOneAndSendsNothing) {
  form_->EdtPassword.SetText("");
  form_->Click(form_->BtnGetStatus);
  EXPECT_EQ(ui_.dialogs, std::vector<std::string>{"Please enter a password."});
  EXPECT_EQ(ui_.focused, &form_->EdtPassword);
  // The password check comes after this text is set and before the HTTP setup, which would have
  // replaced it. The line therefore shows how far the read got, and the empty request list
  // confirms it.
  EXPECT_EQ(form_->StatusBar.Text(), "Getting Switch Status");
  EXPECT_TRUE(sim_.Requests().empty());
  EXPECT_FALSE(ui_.busy);
}

TEST_F(GetStatusTest, RefusalsShowTheirMessages) {
  form_->EdtPassword.SetText("wrong");
  form_->Click(form_->BtnGetStatus);
  // The right password goes back in before the 404 is set, so the second click differs from a good
  // read only in the missing page. Messages pile up over both clicks, which is why one comparison
  // covers their order too.
  form_->EdtPassword.SetText("secret");
  sim_.SetStatus("/index.htm", 404);
  form_->Click(form_->BtnGetStatus);
  EXPECT_EQ(ui_.messages,
            (std::vector<std::string>{"Invalid username or password", "Page Not Found"}));
  EXPECT_TRUE(ui_.dialogs.empty());
  EXPECT_FALSE(form_->BtnAllOn.Enabled());
  EXPECT_EQ(form_->StatusBar.Text(), "Setting up HTTP communications to controller")
      << "the message alone says what happened";
}

TEST_F(GetStatusTest, NetworkFailureGoesToTheStatusLine) {
  // Nothing listens on this port, so the loopback connection is refused at once and the test has
  // no timeout to wait for.
  const int port = test::UnusedLoopbackPort();
  ConnectTo("127.0.0.1", std::to_string(port));
  form_->Click(form_->BtnGetStatus);
  EXPECT_EQ(form_->StatusBar.Text(), "Cannot connect to the controller at 127.0.0.1 port " +
                                         std::to_string(port) + ": the connection was refused.");
  EXPECT_TRUE(ui_.dialogs.empty());
  EXPECT_TRUE(ui_.messages.empty());
}

// Any other failure of the status page goes to the status line as it came: the reply's own
// status line, or a sentence where there was none.
TEST_F(GetStatusTest, OtherFailuresGoToTheStatusLineAsTheyCame) {
  sim_.SetStatus("/index.htm", 500);
  form_->Click(form_->BtnGetStatus);
  EXPECT_EQ(form_->StatusBar.Text(), "HTTP/1.1 500 Internal Server Error");
  // With an empty address the click fails before a request is sent, so the 500 still set in the
  // simulator plays no part in the second text.
  ConnectTo("", "");
  form_->Click(form_->BtnGetStatus);
  EXPECT_EQ(form_->StatusBar.Text(),
            "The controller's address is empty: enter its IP address or host name.");
  EXPECT_TRUE(ui_.dialogs.empty());
  EXPECT_TRUE(ui_.messages.empty());
}

// The same 404 ends differently by page: on the index page it is the message "Page Not Found",
// during detection it is a dialog with the reply's status line and the stage "Type Detect". The
// switches still show the states read from the index page, but the commands stay disabled.
TEST_F(GetStatusTest, SupportPageMissingEndsInTypeDetect) {
  sim_.SetStatus("/support.htm", 404);
  form_->Click(form_->BtnGetStatus);
  EXPECT_EQ(ui_.dialogs, std::vector<std::string>{"HTTP/1.1 404 Not Found Type Detect"});
  EXPECT_EQ(form_->StatusBar.Text(), "Ready") << "as the page's panel reset left it";
  EXPECT_EQ(form_->LblZvkType.Text(), "ZQN Power Controller") << "captions are not updated";
  EXPECT_FALSE(form_->BtnAllOn.Enabled());
  EXPECT_EQ(SwitchCaptions(), "on on on on off off off off") << "the page itself was read";
}

// Fewer than 30 characters, counted without line feeds, end the read silently: the first body has
// 31 characters but only 29 count. Exactly 30 are taken as a page and fail at the first missing
// digit. In "g3" the 3 is binary 0011, so outlets 1 and 2 are on and 3 and 4 off before the g
// stops outlet 5.
TEST_F(GetStatusTest, PagesFromARawControllerEndAsTheyShould) {
  const std::string rows =
      "<tr><td align=center>1</td><td>One</td></tr><tr><td align=center>8</td><td>Eight</td>"
      "</tr>";
  const struct {
    const char* name;
    std::string body;
    std::vector<std::string> dialogs;
    const char* captions;
    const char* status;
  } cases[] = {
      {"29 characters after line feeds go",
       "\n" + std::string(29, 'x') + "\n",
       {},
       "? ? ? ? ? ? ? ?",
       "Setting up HTTP communications to controller"},
      {"bad digit for outlet 5",
       "<!-- state=g3 lock=00 -->\r\n<th>Controller: C</th>" + rows,
       {"'0xg' is not a valid integer value GetStatus 1"},
       "on on off off ? ? ? ?",
       "Ready"},
      {"30 characters, no markers",
       std::string(30, 'x'),
       {"'0x' is not a valid integer value GetStatus 1"},
       "? ? ? ? ? ? ? ?",
       "Ready"},
  };
  for (const auto& c : cases) {
    test::RawListener listener({test::OkReply(c.body)});
    ConnectTo("127.0.0.1", std::to_string(listener.Port()));
    // One form serves all cases, so dialogs of the previous case must go. The captions need no
    // such step: the last case expects question marks after "on on off off", which shows that the
    // read resets the panel itself.
    ui_.dialogs.clear();
    form_->Click(form_->BtnGetStatus);
    EXPECT_EQ(ui_.dialogs, c.dialogs) << c.name;
    EXPECT_EQ(SwitchCaptions(), c.captions) << c.name;
    EXPECT_EQ(form_->StatusBar.Text(), c.status) << c.name;
    EXPECT_EQ(form_->ControllerType, 0) << c.name;
  }
  // The partial panel of the bad digit: names set, the failing button bold, black and enabled.
  EXPECT_EQ(form_->LabelControllerName.Text(), "Unknown Controller Type");
}

TEST_F(GetStatusTest, PartialPanelAfterABadDigit) {
  test::RawListener listener({test::OkReply(
      "<!-- state=g3 lock=00 -->\r\n<th>Controller: C</th>"
      "<tr><td align=center>1</td><td>One</td></tr><tr><td align=center>8</td><td>Eight</td>")});
  ConnectTo("127.0.0.1", std::to_string(listener.Port()));
  // A disabled switch button counts as locked when the panel is reset, which is where the "Locked"
  // on cycle button 5 comes from. The read enables the switch button again before it converts the
  // bad digit.
  form_->SwitchButton(5).SetEnabled(false);
  form_->Click(form_->BtnGetStatus);
  EXPECT_EQ(form_->Label(1).Text(), "One");
  EXPECT_EQ(form_->Label(2).Text(), "") << "a missing row empties the label";
  EXPECT_EQ(form_->Label(8).Text(), "Eight");
  EXPECT_EQ(form_->SwitchButton(5).Text(), "?");
  EXPECT_TRUE(form_->SwitchButton(5).Enabled());
  EXPECT_TRUE(form_->SwitchButton(5).Bold());
  EXPECT_EQ(form_->SwitchButton(5).FontColor(), Color::Black);
  // The page names its controller C, but a read that fails at an outlet never gets that name into
  // the label.
  EXPECT_EQ(form_->LabelControllerName.Text(), "Unknown Controller Type");
  EXPECT_EQ(form_->CycleButton(5).Text(), "Locked") << "cycle buttons stay as the reset left them";
}

// Called directly, without a read. Numbers outside the table on either side get the unknown label,
// and type 16 right after 15 shows that the relay flag is cleared as well as set.
TEST_F(GetStatusTest, SetCaptionsFollowsTheModelTable) {
  const struct {
    int type;
    const char* label;
    bool relay;
  } cases[] = {{0, "Unknown Controller Type", false},
               {21, "Unknown Controller Type", false},
               {-1, "Unknown Controller Type", false},
               {2, "Larkspur Switch", false},
               {13, "Brannock Relay", true},
               {15, "Brannock Relay III", true},
               {16, "Sorrel Unit", false}};
  for (const auto& c : cases) {
    form_->SetCaptions(c.type);
    EXPECT_EQ(form_->LblZvkType.Text(), c.label) << c.type;
    EXPECT_EQ(form_->RelayModel, c.relay) << c.type;
    EXPECT_EQ(form_->StatusBar.Text(), "Setting Captions");
  }
}

TEST_F(GetStatusTest, ResetSwitchPanelKeepsLockedLooks) {
  // A full read comes first, so that the reset has real names, captions and a type to wipe out.
  form_->Click(form_->BtnGetStatus);
  // Stands for a lock: the reset leaves cycle button 3 visible and "Locked", while cycle button 1
  // of an unlocked outlet is hidden.
  form_->SwitchButton(3).SetEnabled(false);
  form_->ResetSwitchPanel();
  EXPECT_EQ(form_->Label(4).Text(), "Switch 4");
  EXPECT_EQ(SwitchCaptions(), "? ? ? ? ? ? ? ?");
  EXPECT_EQ(form_->ControllerType, 0);
  EXPECT_EQ(StatesOf(*form_).allOn, false);
  EXPECT_EQ(StatesOf(*form_).resetAll, false);
  EXPECT_EQ(form_->StatusBar.Text(), "Ready");
  EXPECT_EQ(form_->CycleButton(3).Text(), "Locked");
  EXPECT_TRUE(form_->CycleButton(3).Visible());
  EXPECT_FALSE(form_->CycleButton(1).Visible());
}

}  // namespace
}  // namespace zvk
