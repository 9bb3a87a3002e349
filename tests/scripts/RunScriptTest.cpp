#include <gtest/gtest.h>

#include "support/FormFixture.h"
#include "support/RawListener.h"

namespace zvk {
namespace {

using std::chrono::milliseconds;

class RunScriptTest : public test::FormFixture {};

TEST_F(RunScriptTest, EachRowSendsItsLineThenPausesAndReads) {
  ReadStatusThenForget();  // commands use the credentials of the last status read
  form_->EdtScriptLine3.SetText("500");
  const std::pair<Control*, const char*> rows[] = {{&form_->BtnRunScript1, "/script?run002=run"},
                                                   {&form_->BtnRunScript2, "/script?run010=run"},
                                                   {&form_->BtnRunScript3, "/script?run500=run"}};
  for (const auto& [button, target] : rows) {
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
  EXPECT_TRUE(ui_.pauses.empty());
  EXPECT_FALSE(ui_.busy);
}

TEST_F(RunScriptTest, FirstLineFieldAcceptsUpTo127) {
  const struct {
    const char* text;
    bool refused;
  } cases[] = {{"128", true}, {"999", true}, {"127", false}, {"000", false}, {"1 2", false}};
  for (const auto& c : cases) {
    ui_.messages.clear();
    ui_.beeps = 0;
    ui_.focused = nullptr;
    form_->EdtScriptLine1.SetText(c.text);
    form_->Exit(form_->EdtScriptLine1);
    EXPECT_EQ(ui_.beeps, c.refused ? 1 : 0) << c.text;
    EXPECT_EQ(ui_.messages, c.refused ? std::vector<std::string>{"Value must be 000 to 127"}
                                      : std::vector<std::string>{})
        << c.text;
    EXPECT_EQ(ui_.focused, c.refused ? &form_->EdtScriptLine1 : nullptr) << c.text;
    EXPECT_EQ(form_->EdtScriptLine1.Text(), c.text);
  }
  form_->EdtScriptLine2.SetText("500");
  form_->Exit(form_->EdtScriptLine2);
  EXPECT_EQ(ui_.beeps, 0);
}

}  // namespace
}  // namespace zvk
