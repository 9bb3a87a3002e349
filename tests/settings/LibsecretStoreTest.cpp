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

const std::string kKey = "Software\\Halvorn, Inc.\\ZVK Switcher Test";

class LibsecretStoreTest : public test::FormFixture {
 protected:
  void SetUp() override {
    if (std::getenv("ZVK_SECRET_SERVICE") == nullptr) {
      GTEST_SKIP() << "no test secret service; scripts/test.sh starts one";
    }
    store_.Clear(kKey, "Pass");
  }
  LibsecretStore store_;
};

TEST_F(LibsecretStoreTest, StoresLooksUpAndClears) {
  EXPECT_EQ(store_.Lookup(kKey, "Pass"), std::nullopt);
  store_.Store(kKey, "Pass", "s3cret \xC3\xA9");
  store_.Store(kKey, "Pass", "replaced");
  EXPECT_EQ(store_.Lookup(kKey, "Pass"), "replaced");
  EXPECT_EQ(store_.Lookup(kKey + "2", "Pass"), std::nullopt) << "keys are kept apart";
  store_.Clear(kKey, "Pass");
  EXPECT_EQ(store_.Lookup(kKey, "Pass"), std::nullopt);
}

TEST_F(LibsecretStoreTest, TheWindowsPasswordSurvivesARestartOutsideTheFile) {
  test::TempDir dir;
  JsonSettingsStore files(dir.Path());
  test::TempDir::Write(files.FileFor(DeriveSettingsKey("zvk-switcher")), R"({"Pass": "legacy"})");
  {
    TForm1 first(ui_, http_, "zvk-switcher", {}, &files, &store_);
    first.LoadSettings();
    EXPECT_EQ(first.EdtPassword.Text(), "legacy");
    first.EdtPassword.SetText("fresh");
    first.FormClose();
  }
  TForm1 second(ui_, http_, "zvk-switcher", {}, &files, &store_);
  second.LoadSettings();
  EXPECT_EQ(second.EdtPassword.Text(), "fresh");
  const std::string file = test::TempDir::Read(files.FileFor(second.SettingsKey));
  EXPECT_EQ(file.find("fresh"), std::string::npos);
  EXPECT_EQ(file.find("legacy"), std::string::npos);
  store_.Clear(second.SettingsKey, "Pass");
}

}  // namespace
}  // namespace zvk
