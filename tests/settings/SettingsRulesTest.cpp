// What the window keeps between runs, the same on every store: the settings file here, the
// registry with Windows' data protection under wine. Values are put in the store the way
// another program or an earlier version would have left them.
#include <gtest/gtest.h>

#include <map>
#include <variant>

#include "support/FakeSecretStore.h"
#include "support/FormFixture.h"
#include "support/StoredSettings.h"

#ifdef _WIN32
#include "settings/DpapiSecretStore.h"
#endif

namespace zvk {
namespace {

#ifdef _WIN32
using SystemSecrets = DpapiSecretStore;
#else
using SystemSecrets = test::FakeSecretStore;
#endif

// A program file whose digits are the test's own, so its settings sit beside the user's and
// beside those of tests that run at the same time (the registry is one for all of them).
std::string Program(int copy = 1) {
  // The copy number comes last, so two copies within one process differ in their final digit:
  // process 4321 gives zvk-switcher43211 for copy 1 and zvk-switcher43212 for copy 2.
  return "zvk-switcher" + std::to_string(test::ProcessId()) + std::to_string(copy);
}
// Both the fixture's store and the default window are built from this one name, which is what
// makes a window read the values a test has put.
const std::string kProgram = Program();

using Stored = std::map<std::string, std::variant<std::string, std::int32_t>>;
using Shown = std::map<std::string, std::string>;  // control name -> text

class SettingsRulesTest : public test::FormFixture {
 protected:
  SettingsRulesTest() : stored_(kProgram) {}

  void Put(const Stored& values) { Put(stored_, values); }
  // The variant's alternative decides the stored type: a string goes in as text, an int32 as a
  // number. The type is part of what is tested, so "1" and 1 are different inputs here.
  static void Put(test::StoredSettings& stored, const Stored& values) {
    for (const auto& [name, value] : values) {
      if (const auto* text = std::get_if<std::string>(&value)) {
        stored.PutText(name, *text);
      } else {
        stored.PutNumber(name, std::get<std::int32_t>(value));
      }
    }
  }
  std::unique_ptr<TForm1> Window(SecretStore& secrets) { return Window(stored_, secrets); }
  // The window is given the addresses of the store and the secrets, so both have to outlive it;
  // tests that make their own declare them ahead of the window.
  std::unique_ptr<TForm1> Window(test::StoredSettings& stored, SecretStore& secrets,
                                 const std::string& program = kProgram) {
    return std::make_unique<TForm1>(ui_, http_, program, std::vector<std::string>{},
                                    &stored.Store(), &secrets);
  }

  test::StoredSettings stored_;
  SystemSecrets secrets_;
};

TEST_F(SettingsRulesTest, LoadingMeetsWhatIsStored) {
  const struct {
    const char* name;
    Stored stored;
    Shown shown;
    bool ticked;
    std::vector<std::string> dialogs;
  } cases[] = {
      {"a first run",
       {},
       {{"EdtUser", "admin"},
        {"EdtURL", ""},
        {"EdtPort", ""},
        {"EdtPassword", ""},
        {"EdtScriptDesc1", "Script 1"},
        {"EdtScriptDesc3", "Script 3"},
        {"EdtScriptLine1", "002"},
        {"EdtScriptLine2", "010"},
        {"EdtScriptLine3", "015"}},
       false,
       {}},
      {"stored values meet the defaults",
       {{"User", ""}, {"Script 1 Line", "123"}, {"Script 2 Line", "7"}, {"InvertState", 5}},
       {{"EdtUser", "admin"}, {"EdtScriptLine1", "123"}, {"EdtScriptLine2", "010"}},
       true,
       {}},
      {"a number where a text belongs stops loading",
       {{"User", "operator"}, {"URL", 42}, {"Port", "8080"}, {"Script 1 Description", "Lamps"}},
       {{"EdtUser", "operator"},
        {"EdtURL", "192.168.1.101"},
        {"EdtPort", "80"},
        {"EdtPassword", ""},
        {"EdtScriptDesc1", "Script 1"},
        {"EdtScriptLine3", "015"}},
       false,
       {"Invalid data type for 'URL' - Load Settings"}},
      {"a tick stored as text unticks the box and loading goes on",
       {{"InvertState", "1"}, {"Script 3 Description", "Fans"}, {"Script 2 Line", "500"}},
       {{"EdtScriptDesc3", "Fans"}, {"EdtScriptLine2", "500"}},
       false,
       {}},
      {"no tick stored unticks the box",
       {{"URL", "127.0.0.1"}},
       {{"EdtURL", "127.0.0.1"}, {"EdtScriptLine1", "002"}},
       false,
       {}},
      {"a plain password from an earlier version is the password",
       {{"Pass", "legacy"}, {"URL", "127.0.0.1"}},
       {{"EdtPassword", "legacy"}},
       false,
       {}},
  };
  for (const auto& c : cases) {
    test::StoredSettings stored(kProgram);
    Put(stored, c.stored);
    // The fake user interface belongs to the fixture and gathers dialogs over the whole loop;
    // without this the URL dialog of the third case would count against those after it.
    ui_.dialogs.clear();
    auto window = Window(stored, secrets_);
    window->LoadSettings();
    for (const auto& [name, text] : c.shown) {
      EXPECT_EQ(window->FindControl(name)->Text(), text) << c.name << ": " << name;
    }
    EXPECT_EQ(window->CbxInvertState.Checked(), c.ticked) << c.name;
    EXPECT_EQ(ui_.dialogs, c.dialogs) << c.name;
    // The client has to hold the same password as the edit field, also in the case where loading
    // stops early and both are empty.
    EXPECT_EQ(window->IdHTTP.Settings().password, window->EdtPassword.Text()) << c.name;
    EXPECT_TRUE(sim_.Requests().empty()) << c.name << ": loading reads no status";
  }
}

// Every value is written in its own type, the password never in the clear.
TEST_F(SettingsRulesTest, ASaveWritesEveryValueInItsType) {
  auto window = Window(secrets_);
  window->LoadSettings();
  window->EdtUser.SetText("operator");
  window->EdtURL.SetText("127.0.0.1");
  window->EdtPort.SetText("8080");
  window->EdtPassword.SetText("secret");
  window->CbxInvertState.SetChecked(true);
  window->EdtScriptDesc2.SetText("Reboot rack");
  window->EdtScriptLine2.SetText("100");
  window->FormClose();
  EXPECT_EQ(stored_.Get("User"), "text:operator");
  EXPECT_EQ(stored_.Get("URL"), "text:127.0.0.1");
  EXPECT_EQ(stored_.Get("Port"), "text:8080");
  EXPECT_EQ(stored_.Get("InvertState"), "number:1");
  EXPECT_EQ(stored_.Get("Script 2 Description"), "text:Reboot rack");
  EXPECT_EQ(stored_.Get("Script 2 Line"), "text:100");
  // What stands under Pass depends on the platform's secret store, so the check is just that it is
  // not the clear text; that the password can be had back is shown by the next window.
  EXPECT_NE(stored_.Get("Pass"), "text:secret");
  EXPECT_TRUE(ui_.dialogs.empty());

  auto next = Window(secrets_);
  next->LoadSettings();
  EXPECT_EQ(next->EdtPassword.Text(), "secret");
  EXPECT_TRUE(next->CbxInvertState.Checked());
  EXPECT_EQ(next->EdtScriptLine2.Text(), "100");
}

TEST_F(SettingsRulesTest, APlainPasswordIsReplacedByTheProtectedForm) {
  Put({{"Pass", "legacy"}});
  auto first = Window(secrets_);
  first->LoadSettings();
  // Nothing was typed, yet the close has to write the password again, or the plain text would stay
  // in the store.
  first->FormClose();
  EXPECT_NE(stored_.Get("Pass"), "text:legacy");
  auto second = Window(secrets_);
  second->LoadSettings();
  EXPECT_EQ(second->EdtPassword.Text(), "legacy");
}

// The password is written in its turn, the fifth value: when it cannot be, nothing of the save
// is kept, as for any other value.
TEST_F(SettingsRulesTest, APasswordThatCannotBeWrittenKeepsNothingOfTheSave) {
  // Three old values stand in the store, and Script 1 Description is left out, so that the checks
  // can tell an untouched store from a partly written one on both sides of the password.
  Put({{"User", "operator"}, {"URL", "127.0.0.1"}, {"InvertState", 0}});
  test::FakeSecretStore failing;
  failing.refusesWrites = true;
  auto window = Window(failing);
  window->LoadSettings();
  window->EdtUser.SetText("someone");
  window->EdtURL.SetText("127.0.0.2");
  window->CbxInvertState.SetChecked(true);
  window->EdtPassword.SetText("new");
  window->EdtScriptDesc1.SetText("Lamps");
  window->FormClose();
  EXPECT_EQ(ui_.dialogs, std::vector<std::string>{"Failed to set data for 'Pass' - Save Settings"});
  EXPECT_EQ(stored_.Get("User"), "text:operator");
  EXPECT_EQ(stored_.Get("URL"), "text:127.0.0.1");
  EXPECT_EQ(stored_.Get("InvertState"), "number:0");
  EXPECT_EQ(stored_.Get("Script 1 Description"), "absent");
  EXPECT_TRUE(failing.secrets.empty());
}

TEST_F(SettingsRulesTest, ProgramFilesWithOtherDigitsKeepTheirOwnSettings) {
  const std::string other = Program(2);
  test::StoredSettings otherStored(other);
  auto two = Window(otherStored, secrets_, other);
  two->LoadSettings();
  two->EdtURL.SetText("127.0.0.2");
  two->FormClose();
  auto plain = Window(secrets_);
  plain->LoadSettings();
  EXPECT_EQ(plain->EdtURL.Text(), "");
  EXPECT_EQ(otherStored.Get("URL"), "text:127.0.0.2");
}

}  // namespace
}  // namespace zvk
