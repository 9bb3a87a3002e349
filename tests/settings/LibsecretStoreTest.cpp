// Against a real secret service: scripts/test.sh runs the tests inside a private session bus
// with an unlocked keyring. Elsewhere these tests are skipped.
#include <gtest/gtest.h>

#include <cstdlib>

#include "settings/JsonSettingsStore.h"
#include "settings/LibsecretStore.h"
#include "support/FormFixture.h"
#include "support/TempDir.h"

namespace zvk {
namespace {

class LibsecretStoreTest : public test::FormFixture {
 protected:
  // Each test has a key of its own: ctest runs them at once against the one keyring.
  void SetUp() override {
    if (std::getenv("ZVK_SECRET_SERVICE") == nullptr) {
      GTEST_SKIP() << "no test secret service; scripts/test.sh starts one";
    }
    key_ = std::string("Software\\Halvorn, Inc.\\ZVK Switcher Test\\") +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    store_.Clear(key_, "Pass");
  }
  LibsecretStore store_;
  std::string key_;
};

TEST_F(LibsecretStoreTest, StoresLooksUpAndClears) {
  EXPECT_EQ(store_.Lookup(key_, "Pass"), std::nullopt);
  store_.Store(key_, "Pass", "s3cret \xC3\xA9");
  store_.Store(key_, "Pass", "replaced");
  EXPECT_EQ(store_.Lookup(key_, "Pass"), "replaced");
  EXPECT_EQ(store_.Lookup(key_ + "2", "Pass"), std::nullopt) << "keys are kept apart";
  store_.Clear(key_, "Pass");
  EXPECT_EQ(store_.Lookup(key_, "Pass"), std::nullopt);
}

TEST_F(LibsecretStoreTest, TheWindowsPasswordSurvivesARestartOutsideTheFile) {
  test::TempDir dir;
  JsonSettingsStore files(dir.Path());
  // A program name of its own ("zvk-switcher42"), so that the windows other tests start never
  // share its password.
  const std::string program = "zvk-switcher42";
  test::TempDir::Write(files.FileFor(DeriveSettingsKey(program)), R"({"Pass": "legacy"})");
  {
    TForm1 first(ui_, http_, program, {}, &files, &store_);
    first.LoadSettings();
    EXPECT_EQ(first.EdtPassword.Text(), "legacy");
    first.EdtPassword.SetText("fresh");
    first.FormClose();
  }
  TForm1 second(ui_, http_, program, {}, &files, &store_);
  second.LoadSettings();
  EXPECT_EQ(second.EdtPassword.Text(), "fresh");
  const std::string file = test::TempDir::Read(files.FileFor(second.SettingsKey));
  EXPECT_EQ(file.find("fresh"), std::string::npos);
  EXPECT_EQ(file.find("legacy"), std::string::npos);
  store_.Clear(second.SettingsKey, "Pass");
}

}  // namespace
}  // namespace zvk
