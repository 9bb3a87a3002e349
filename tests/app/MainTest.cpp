/*
 * Checks the form's rules without a real window, through pure functions, a bare Control and a form
 * wired to a recording ui and a simulated controller on loopback. The fixture tests act as the
 * user would, by Click, SetText and SetChecked, then judge the outcome by captions, recorded
 * messages and the requests the simulator received. Those requests add up within a test, so
 * StatusReads() is a running total, and a test that wants one click's requests must clear them
 * first.
 */
#include <gtest/gtest.h>

#include "app/Hourglass.h"
#include "app/Main.h"
#include "support/FormFixture.h"

namespace zvk {
namespace {

using test::FormFixture;

// Both slash kinds end a folder, and digits in a folder or an extension do not count: Build2 and
// .ex3 add nothing, while "Unit 1-0 B7" yields 1, 0 and 7, joined as 107. A name without an
// extension still counts its digits, as zvk-switcher2 shows.
TEST(SettingsKeyTest, TakesTheDigitsOfTheProgramFilesBaseName) {
  const std::string base = "Software\\Halvorn, Inc.\\ZVK Switcher";
  const struct {
    const char* path;
    std::string key;
  } cases[] = {
      {"C:\\Tools\\ZVK_Example.exe", base},
      {"C:\\Tools\\ZVK_Example2.exe", base + "2"},
      {"/opt/Unit 1-0 B7.exe", base + "107"},
      {"/opt/Build2/ZVK_Example.ex3", base},
      {"/usr/bin/zvk-switcher", base},
      {"/usr/bin/zvk-switcher2", base + "2"},
      {"/opt/v1.2/zvk.4", base},
  };
  for (const auto& c : cases) EXPECT_EQ(DeriveSettingsKey(c.path), c.key) << c.path;
}

// The whole argument must match: one leading mark, then exactly three letters. A second dash, a
// trailing 1 or a lone dash fails, and the switch may stand behind other arguments such as --demo.
TEST(AdministrativeSwitchTest, NeedsADashOrSlashAndZqnInAnyCase) {
  const struct {
    std::vector<std::string> arguments;
    bool administrative;
  } cases[] = {
      {{"-ZQN"}, true},           {{"/zqn"}, true}, {{"-Zqn"}, true},
      {{"--demo", "/ZqN"}, true}, {{"ZQN"}, false}, {{"--ZQN"}, false},
      {{"-ZQN1"}, false},         {{}, false},      {{"-"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HasAdministrativeSwitch(c.arguments), c.administrative)
        << (c.arguments.empty() ? "(none)" : c.arguments.back());
  }
}

// A field refuses text it cannot hold, however it comes, and keeps what it had.
TEST(FieldTest, HoldsOnlyWhatItCan) {
  Control line(ControlKind::MaskedEdit, "EdtScriptLine1", {}, "002");
  Control port(ControlKind::Edit, "EdtPort", {}, "80");
  port.digitsOnly = true;
  Control url(ControlKind::Edit, "EdtURL", {}, "");
  const struct {
    Control* field;
    const char* set;
    const char* held;
  } cases[] = {{&line, "127", "127"}, {&line, "7", "7"},       {&line, "", ""},
               {&line, "12a", "002"}, {&line, "1 2", "002"},   {&line, "0127", "002"},
               {&line, "-12", "002"}, {&port, "8080", "8080"}, {&port, "", ""},
               {&port, "80a", "80"},  {&port, " 80", "80"},    {&url, "rack 1 ", "rack 1 "}};
  for (const auto& c : cases) {
    // The cases share three controls, so each starts from a known text. Without this reset the
    // empty text accepted by one case would still be there in the next, and "12a" would leave ""
    // rather than "002".
    c.field->SetText(c.field == &line ? "002" : c.field == &port ? "80" : "");
    c.field->SetText(c.set);
    EXPECT_EQ(c.field->Text(), c.held) << c.set;
  }
}

class MainTest : public FormFixture {};

TEST_F(MainTest, WindowStartsWithItsInitialControls) {
  // Neither of the two stores that main passes is given here, so the fields show the form's own
  // starting values.
  TForm1 fresh(ui_, http_, "zvk-switcher", {});
  EXPECT_EQ(fresh.EdtURL.Text(), "192.168.1.101");
  EXPECT_EQ(fresh.EdtPort.Text(), "80");
  EXPECT_EQ(fresh.EdtUser.Text(), "UserName");
  EXPECT_EQ(fresh.EdtPassword.Text(), "");
  EXPECT_EQ(fresh.LblZvkType.Text(), "ZQN Power Controller");
  EXPECT_EQ(fresh.Label(3).Text(), "Switch 3");
  EXPECT_EQ(fresh.SwitchButton(8).Text(), "?");
  EXPECT_EQ(fresh.SwitchButton(8).tag, 8);
  // Rows are 24 apart from a first top of 107, so the eighth switch sits at 107 + 168 = 275.
  EXPECT_EQ(fresh.SwitchButton(8).GetPlace().top, 107 + 24 * 7);
  EXPECT_EQ(fresh.CycleButton(2).tag, 2);
  EXPECT_FALSE(fresh.CycleButton(2).Visible());
  EXPECT_FALSE(fresh.CbxInvertState.Visible());
  EXPECT_FALSE(fresh.BtnResetAll.Visible());
  EXPECT_FALSE(fresh.BtnResetNames.Visible());
  EXPECT_TRUE(fresh.BtnAllOn.Enabled()) << "enabled until the deferred start";
  EXPECT_EQ(fresh.ControllerType, 0);
  EXPECT_EQ(fresh.Components().size(), 55u);  // the window's components less its client pair
  EXPECT_EQ(fresh.Components().front()->Name(), "LabelIP");
  EXPECT_EQ(fresh.Components().back()->Name(), "CbxInvertState");
  EXPECT_EQ(fresh.FindControl("EdtScriptLine2")->Text(), "010");

  TForm1 admin(ui_, http_, "zvk-switcher", {"-zqn"});
  EXPECT_TRUE(admin.BtnResetAll.Visible());
  EXPECT_TRUE(admin.BtnResetNames.Visible());
}

TEST_F(MainTest, ConnectionDetailsNeedElevenCharactersAndAPassword) {
  const struct {
    const char* address;
    const char* password;
    bool details;
  } cases[] = {{"127.0.0.001", "secret", true},
               {"127.0.0.01", "secret", false},
               {"127.0.0.001", "", false},
               {"caf\xC3\xA9.local", "x", false}};  // ten characters in eleven bytes
  for (const auto& c : cases) {
    form_->EdtURL.SetText(c.address);
    form_->EdtPassword.SetText(c.password);
    EXPECT_EQ(form_->HasConnectionDetails(), c.details) << c.address;
  }
}

TEST_F(MainTest, DeferredStartReadsTheStatusOnlyWithConnectionDetails) {
  form_->EdtURL.SetText("127.0.0.1");  // ten characters or fewer: no read
  form_->DeferredStart();
  EXPECT_EQ(StatusReads(), 0);
  // The deferred start turns the button off when it makes no read; a successful read turns it on
  // again, as the second half shows.
  EXPECT_FALSE(form_->BtnAllOn.Enabled());

  ConnectTo("127.0.0.001", std::to_string(sim_.Port()));
  form_->DeferredStart();
  EXPECT_EQ(StatusReads(), 1);
  EXPECT_TRUE(form_->BtnAllOn.Enabled());
}

// Hourglasses are counted, so leaving the inner scope must not clear the busy state that the outer
// one still holds. The count runs 1, 2, 1, 0.
TEST_F(MainTest, BusyCursorNests) {
  {
    TGeneral_RAII_HourGlass outer(ui_);
    {
      TGeneral_RAII_HourGlass inner(ui_);
      EXPECT_TRUE(ui_.busy);
    }
    EXPECT_TRUE(ui_.busy);
    EXPECT_TRUE(BusyCursorShowing());
  }
  EXPECT_FALSE(ui_.busy);
  EXPECT_EQ(HourGlassCount, 0);
}

// A refused click is dropped, not queued: after the scope ends there are still no reads, and one
// fresh click makes exactly one. The Invert box must not change its tick either.
TEST_F(MainTest, CommandsAreRefusedWhileTheBusyCursorShows) {
  {
    TGeneral_RAII_HourGlass busy(ui_);
    form_->Click(form_->BtnGetStatus);
    form_->Click(form_->CbxInvertState);
  }
  EXPECT_EQ(StatusReads(), 0);
  EXPECT_FALSE(form_->CbxInvertState.Checked());
  form_->Click(form_->BtnGetStatus);
  EXPECT_EQ(StatusReads(), 1);
}

TEST_F(MainTest, EditingAConnectionFieldDropsTheSessionOnly) {
  form_->Click(form_->BtnGetStatus);
  ASSERT_TRUE(form_->BtnAllOn.Enabled());
  const std::string captions = SwitchCaptions();

  form_->EdtPassword.SetText("secretX");
  // Captions and buttons come from the last read and stay usable; an edit drops the sign-in alone,
  // not what the panel knows.
  EXPECT_TRUE(form_->BtnAllOn.Enabled());
  EXPECT_EQ(SwitchCaptions(), captions);
  // The next read sends the new password: the old authentication state is gone.
  form_->Click(form_->BtnGetStatus);
  EXPECT_EQ(ui_.messages, std::vector<std::string>{"Invalid username or password"});
  form_->EdtPassword.SetText("secret");
  form_->Click(form_->BtnGetStatus);
  // Still one message, the one from the wrong password, so the read with the right one raised no
  // further complaint.
  EXPECT_EQ(ui_.messages.size(), 1u);
}

TEST_F(MainTest, TickingInvertReadsTheStatusWhenDetailsAllow) {
  form_->CbxInvertState.SetChecked(true);
  // Model 9 is no relay model: the read unticks the box, and that change reads once more.
  EXPECT_EQ(StatusReads(), 2);

  // Ten characters is one short of connection details, so this tick changes the box without a
  // request and the total stays at 2.
  form_->EdtURL.SetText("127.0.0.01");
  form_->CbxInvertState.SetChecked(true);
  EXPECT_EQ(StatusReads(), 2);
}

class RelayTest : public FormFixture {
 protected:
  // Model 13 is a relay model, so a status read brings the Invert box into view, which the test
  // asserts before ticking it.
  RelayTest() : FormFixture(13) {}
};

// With an address too short for an automatic read, ticking Invert starts none; the captions
// still follow the tick, so the next click asks for the state the outlet does not have.
TEST_F(RelayTest, TickingInvertRedrawsThePanelWithoutARead) {
  ConnectTo("127.0.0.1", std::to_string(sim_.Port()));
  form_->Click(form_->BtnGetStatus);
  ASSERT_TRUE(form_->CbxInvertState.Visible());
  ASSERT_EQ(SwitchCaptions(), "on on on on off off off off");

  form_->Click(form_->CbxInvertState);
  EXPECT_EQ(StatusReads(), 1);
  EXPECT_EQ(SwitchCaptions(), "off off off off on on on on");
  EXPECT_EQ(form_->SwitchButton(1).FontColor(), Color::Red);
  EXPECT_EQ(form_->SwitchButton(5).FontColor(), Color::Green);
  // Captions and colours follow the inverted view, but the cycle button follows the outlet's real
  // state. Outlet 1 now reads "off" in red and can still be cycled.
  EXPECT_TRUE(form_->CycleButton(1).Visible()) << "outlet 1 is still on";
  EXPECT_FALSE(form_->CycleButton(5).Visible());

  // Cleared so that the first target below belongs to this click. Outlet 1 is really on, so the
  // click asks for OFF although its caption already says "off".
  sim_.ClearRequests();
  form_->Click(form_->SwitchButton(1));
  ASSERT_FALSE(Targets().empty());
  EXPECT_EQ(Targets().front(), "/outlet?1=OFF");
}

TEST_F(MainTest, ClosingDuringARequestAbandonsItQuietly) {
  sim_.SetHang(true);
  // The callback runs while the request waits, possibly many times, so the check on closes keeps
  // Exit to one click. Exit must work during a request, when other commands are refused.
  http_.SetKeepResponsive([this] {
    if (ui_.closes == 0) form_->Click(form_->BtnExit);  // the user closes the window meanwhile
  });
  form_->Click(form_->BtnGetStatus);
  sim_.SetHang(false);

  EXPECT_EQ(ui_.closes, 1);
  EXPECT_TRUE(ui_.dialogs.empty());
  EXPECT_TRUE(ui_.messages.empty());
  EXPECT_FALSE(ui_.busy);
  EXPECT_FALSE(http_.Connected());
  EXPECT_EQ(form_->StatusBar.Text(), "The request to the controller was cancelled.");

  // A refused command leaves no trace in the status bar, so an unchanged number of status texts
  // shows that the click after closing did nothing.
  const std::size_t shown = StatusTexts().size();
  form_->Click(form_->BtnGetStatus);
  EXPECT_EQ(StatusTexts().size(), shown) << "a closed window starts no command";
}

// The status read signs in with what the fields hold now, even where another command has built
// the sign-in from the previous read's credentials meanwhile.
TEST_F(MainTest, AnEditedPasswordIsUsedByTheNextStatusRead) {
  form_->EdtPassword.SetText("wrong");
  form_->Click(form_->BtnGetStatus);
  ASSERT_EQ(ui_.messages, std::vector<std::string>{"Invalid username or password"});

  form_->EdtPassword.SetText("secret");
  // The edit alone does not reach the script command, whose sign-in comes from the last read. Only
  // the status read that follows takes the password from the field.
  form_->Click(form_->BtnRunScript1);  // still signs in as the last read did, and is refused
  EXPECT_EQ(ui_.errorBoxes, std::vector<std::string>{"HTTP/1.1 403 Forbidden"});
  form_->Click(form_->BtnGetStatus);
  EXPECT_EQ(ui_.messages.size(), 1u);
  EXPECT_NE(form_->ControllerType, 0);
  EXPECT_EQ(sim_.Requests().back().status, 200);
}

}  // namespace
}  // namespace zvk
