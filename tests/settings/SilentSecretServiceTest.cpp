// A secret service that takes calls and never answers them, as one waiting on a prompt nobody
// sees. Its own program, run inside a private bus with tests/settings/silent_secret_service.py.
#include <gtest/gtest.h>

#include "settings/JsonSettingsStore.h"
#include "settings/LibsecretStore.h"
#include "support/FormFixture.h"
#include "support/TempDir.h"

namespace zvk {
namespace {

class SilentSecretServiceTest : public test::FormFixture {};

// Closing the window gives the password up after a few seconds, says the save failed, and leaves
// the settings as they were.
TEST_F(SilentSecretServiceTest, TheWindowClosesAndSaysTheSaveFailed) {
  LibsecretStore secrets;
  EXPECT_FALSE(secrets.StoreWithin("Software\\Halvorn, Inc.\\ZVK Switcher Test", "Pass", "pw",
                                   std::chrono::milliseconds(300)));

  // A password the settings file still holds from an earlier version: loading asks no service.
  const test::TempDir dir;
  JsonSettingsStore settings(dir.Path());
  TForm1 window(ui_, http_, "zvk-switcher", {}, &settings, &secrets);
  const std::string before = R"({"Pass": "legacy"})";
  test::TempDir::Write(settings.FileFor(window.SettingsKey), before);
  window.LoadSettings();
  window.EdtURL.SetText("127.0.0.1");
  window.EdtPassword.SetText("secret");
  window.FormClose();
  EXPECT_EQ(ui_.dialogs, std::vector<std::string>{"Failed to set data for 'Pass' - Save Settings"});
  EXPECT_EQ(test::TempDir::Read(settings.FileFor(window.SettingsKey)), before)
      << "the only copy stays";
}

}  // namespace
}  // namespace zvk
