/*
 * Clicks the form's run-script buttons and checks the requests that reach the simulated
 * controller, what the user is shown and how long the form pauses. Each test sets or leaves a line
 * field, clicks, then reads what the simulator and the recording user interface kept. A run needs
 * an earlier status read, so tests that expect to get that far start with ReadStatusThenForget.
 * Records add up over clicks, so a test that loops over cases clears them for each one.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "support/FormFixture.h"
#include "support/RawListener.h"

namespace zvk {
namespace {

using std::chrono::milliseconds;

class RunScriptTest : public test::FormFixture {};

TEST_F(RunScriptTest, EachRowSendsItsLineThenPausesAndReads) {
  ReadStatusThenForget();  // commands use the credentials of the last status read
  // The other two fields keep the text they already hold, which the rows expect to be 002 and 010.
  form_->EdtScriptLine3.SetText("500");
  const std::pair<Control*, const char*> rows[] = {{&form_->BtnRunScript1, "/script?run002=run"},
                                                   {&form_->BtnRunScript2, "/script?run010=run"},
                                                   {&form_->BtnRunScript3, "/script?run500=run"}};
  for (const auto& [button, target] : rows) {
    // With requests and pauses emptied for each row, the first target and the single pause of 3000
    // ms belong to this click. The controller's own scriptRuns is not emptied and collects all
    // three runs for the last check.
    sim_.ClearRequests();
    ui_.pauses.clear();
    form_->Click(*button);
    ASSERT_FALSE(Targets().empty());
    EXPECT_EQ(Targets().front(), target);
    EXPECT_EQ(ui_.pauses, std::vector<milliseconds>{milliseconds(3000)});
    EXPECT_EQ(StatusReads(), 1);
  }
  EXPECT_EQ(sim_.Controller().State().scriptRuns, (std::vector<std::string>{"002", "010", "500"}));
}

TEST_F(RunScriptTest, WithoutAStatusReadTheControllerRefuses) {
  form_->Click(form_->BtnRunScript1);
  EXPECT_EQ(ui_.errorBoxes, std::vector<std::string>{"HTTP/1.1 403 Forbidden"});
  EXPECT_TRUE(sim_.Controller().State().scriptRuns.empty());
}

TEST_F(RunScriptTest, UnreachableControllerGoesToTheDefaultErrorBox) {
  ConnectTo("127.0.0.1", std::to_string(test::UnusedLoopbackPort()));
  form_->Click(form_->BtnRunScript1);
  EXPECT_EQ(ui_.errorBoxes.size(), 1u);
  // A command that could not be sent leaves nothing to wait for, so the pause is skipped, and busy
  // must be reset on this path too.
  EXPECT_TRUE(ui_.pauses.empty());
  EXPECT_FALSE(ui_.busy);
}

// Leaving the first line field checks that it holds no number above 127; text that is no number
// passes, and the other two fields are not checked.
TEST_F(RunScriptTest, LeavingTheFirstLineFieldChecksIt) {
  const struct {
    // A member pointer names the field, so one loop covers all three: 128 is refused in the first
    // field, while 999 passes in the second.
    Control TForm1::*field;
    const char* text;
    const char* refusal;  // nullptr: accepted
  } cases[] = {{&TForm1::EdtScriptLine1, "128", "Value must be 000 to 127"},
               {&TForm1::EdtScriptLine1, "999", "Value must be 000 to 127"},
               {&TForm1::EdtScriptLine1, "", nullptr},
               {&TForm1::EdtScriptLine1, "127", nullptr},
               {&TForm1::EdtScriptLine1, "000", nullptr},
               {&TForm1::EdtScriptLine1, "7", nullptr},
               {&TForm1::EdtScriptLine2, "500", nullptr},
               {&TForm1::EdtScriptLine2, "999", nullptr},
               {&TForm1::EdtScriptLine3, "", nullptr}};
  for (const auto& c : cases) {
    ui_.messages.clear();
    ui_.beeps = 0;
    ui_.focused = nullptr;
    Control& field = (*form_).*c.field;
    field.SetText(c.text);
    form_->Exit(field);
    EXPECT_EQ(ui_.beeps, c.refusal ? 1 : 0) << c.text;
    EXPECT_EQ(ui_.messages,
              c.refusal ? std::vector<std::string>{c.refusal} : std::vector<std::string>{})
        << c.text;
    // A refusal puts the focus back on the field that was left; an accepted text must not move it.
    EXPECT_EQ(ui_.focused, c.refusal ? &field : nullptr) << c.text;
    EXPECT_EQ(field.Text(), c.text) << "the text stays as typed";
  }
}

// An empty field names no line: "/script?run=run" is never sent.
TEST_F(RunScriptTest, AnEmptyLineIsNotRun) {
  ReadStatusThenForget();
  form_->EdtScriptLine2.SetText("");
  form_->Click(form_->BtnRunScript2);
  // The list was already empty after ReadStatusThenForget, so this shows that the click sent
  // nothing at all, not even the status read that follows a run.
  EXPECT_TRUE(Targets().empty());
  EXPECT_EQ(ui_.messages,
            std::vector<std::string>{"Enter the line number to start the script at (000 to 127)."});
  EXPECT_EQ(ui_.focused, &form_->EdtScriptLine2);
  EXPECT_TRUE(ui_.pauses.empty());
  EXPECT_FALSE(ui_.busy);
}

// The only status texts of a run are those of the status read that follows it.
TEST_F(RunScriptTest, ARunSetsNoStatusTextOfItsOwn) {
  ReadStatusThenForget();
  // Texts of the earlier status read are still in the list; their count marks where those of this
  // run begin.
  const std::size_t before = StatusTexts().size();
  form_->EdtScriptLine2.SetText("012");
  form_->Click(form_->BtnRunScript2);
  EXPECT_EQ(Targets().front(), "/script?run012=run");
  const std::vector<std::string> texts(StatusTexts().begin() + static_cast<long>(before),
                                       StatusTexts().end());
  EXPECT_EQ(texts, (std::vector<std::string>{"Getting Switch Status",
                                             "Setting up HTTP communications to controller",
                                             "Ready", "Setting Captions", "Ready"}));
}

}  // namespace
}  // namespace zvk
