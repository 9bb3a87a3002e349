// The window's settings across a restart, with the file store and a fake secret store.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "settings/JsonSettingsStore.h"
#include "support/FakeSecretStore.h"
#include "support/FormFixture.h"
#include "support/TempDir.h"

namespace zvk {
namespace {

using test::TempDir;

class SettingsTest : public test::FormFixture {
 protected:
  SettingsTest() : store_(dir_.Path()) {}

  /// A window of the program file `program` with the stores, its deferred start not yet run.
  std::unique_ptr<TForm1> Window(const std::string& program = "/opt/zvk/zvk-switcher") {
    return std::make_unique<TForm1>(ui_, http_, program, std::vector<std::string>{}, &store_,
                                    &secrets_);
  }
  // The default here has no directory while the window's has one; both have to give the same key,
  // for Stored writes the very file that the window then reads.
  std::filesystem::path File(const std::string& program = "zvk-switcher") const {
    return store_.FileFor(DeriveSettingsKey(program));
  }
  // The text goes straight to disk, past the store's own writing, so a test can plant wrong types,
  // unknown names or broken JSON.
  void Stored(const std::string& json) { TempDir::Write(File(), json); }

  // The store is built from this directory's path, so the directory has to be declared first:
  // members are initialised in declaration order and destroyed in reverse.
  TempDir dir_;
  JsonSettingsStore store_;
  test::FakeSecretStore secrets_;
};

TEST_F(SettingsTest, FirstRunShowsTheDefaults) {
  auto window = Window();
  window->LoadSettings();
  EXPECT_EQ(window->EdtUser.Text(), "admin");
  EXPECT_EQ(window->EdtURL.Text(), "");
  EXPECT_EQ(window->EdtPort.Text(), "");
  EXPECT_EQ(window->EdtPassword.Text(), "");
  EXPECT_FALSE(window->CbxInvertState.Checked());
  EXPECT_EQ(window->EdtScriptDesc3.Text(), "Script 3");
  EXPECT_EQ(window->EdtScriptLine1.Text(), "002");
  EXPECT_EQ(window->EdtScriptLine2.Text(), "010");
  EXPECT_TRUE(ui_.dialogs.empty());
}

TEST_F(SettingsTest, ARestartKeepsEverythingTyped) {
  auto first = Window();
  first->LoadSettings();
  first->EdtUser.SetText("operator");
  first->EdtURL.SetText("127.0.0.1");
  first->EdtPort.SetText(std::to_string(sim_.Port()));
  first->EdtPassword.SetText("secret");
  first->CbxInvertState.SetChecked(true);
  const char* scripts[][2] = {{"Lamps", "005"}, {"Reboot rack", "100"}, {"All off", "127"}};
  Control* fields[][2] = {{&first->EdtScriptDesc1, &first->EdtScriptLine1},
                          {&first->EdtScriptDesc2, &first->EdtScriptLine2},
                          {&first->EdtScriptDesc3, &first->EdtScriptLine3}};
  for (int row = 0; row < 3; ++row) {
    fields[row][0]->SetText(scripts[row][0]);
    fields[row][1]->SetText(scripts[row][1]);
  }
  first->FormClose();
  first->FormClose();  // runs once

  auto second = Window();
  second->LoadSettings();
  EXPECT_EQ(second->EdtUser.Text(), "operator");
  EXPECT_EQ(second->EdtURL.Text(), "127.0.0.1");
  EXPECT_EQ(second->EdtPort.Text(), std::to_string(sim_.Port()));
  EXPECT_EQ(second->EdtPassword.Text(), "secret");
  EXPECT_EQ(second->IdHTTP.Settings().password, "secret");
  EXPECT_TRUE(second->CbxInvertState.Checked());
  const Control* loaded[][2] = {{&second->EdtScriptDesc1, &second->EdtScriptLine1},
                                {&second->EdtScriptDesc2, &second->EdtScriptLine2},
                                {&second->EdtScriptDesc3, &second->EdtScriptLine3}};
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(loaded[row][0]->Text(), scripts[row][0]);
    EXPECT_EQ(loaded[row][1]->Text(), scripts[row][1]);
  }

  EXPECT_EQ(TempDir::Read(File()).find("secret"), std::string::npos) << "no password on disk";
  // Secrets are filed under the settings key and the value's name. The extra parentheses keep the
  // comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ((secrets_.secrets[{second->SettingsKey, "Pass"}]), "secret");
}

TEST_F(SettingsTest, StoredValuesMeetTheDefaults) {
  // An empty User counts as none and gives admin, 7 is not taken as a script line so 010 stands,
  // and 5 ticks the box as 1 would.
  Stored(R"({"User": "", "Script 1 Line": "123", "Script 2 Line": "7", "InvertState": 5})");
  auto window = Window();
  window->LoadSettings();
  EXPECT_EQ(window->EdtUser.Text(), "admin");
  EXPECT_EQ(window->EdtScriptLine1.Text(), "123");
  EXPECT_EQ(window->EdtScriptLine2.Text(), "010");
  EXPECT_TRUE(window->CbxInvertState.Checked());
}

// A value typed by hand in a form the window cannot take stays as typed: a tick in any form but
// a number leaves the box unticked without a word and loading goes on; a text its field cannot
// hold stops loading, as a value of the wrong type does. Nothing the user typed is replaced at
// the next close.
TEST_F(SettingsTest, HandTypedValuesOfTheWrongFormAreKept) {
  const std::string portDialog = "Invalid data type for 'Port' - Load Settings";
  const std::string lineDialog = "Invalid data type for 'Script 2 Line' - Load Settings";
  // The description of script 3 tells how far loading came. A bad Port stops it before the
  // descriptions, so the built-in Script 3 remains; a bad Script 2 Line raises its dialog when
  // Fans has already been read. 99999999999 is a number too, but larger than 2147483647, the most
  // a signed 32-bit value holds, and leaves the box unticked like the other forms.
  const struct {
    const char* stored;
    std::vector<std::string> dialogs;
    const char* key;
    nlohmann::json kept;
    const char* loadedAfter;  // the description of script 3 once loading has ended
  } cases[] = {
      {R"({"InvertState": "1", "Script 3 Description": "Fans"})", {}, "InvertState", "1", "Fans"},
      {R"({"InvertState": true, "Script 3 Description": "Fans"})", {}, "InvertState", true, "Fans"},
      {R"({"InvertState": 1.0, "Script 3 Description": "Fans"})", {}, "InvertState", 1.0, "Fans"},
      {R"({"InvertState": 99999999999, "Script 3 Description": "Fans"})",
       {},
       "InvertState",
       99999999999,
       "Fans"},
      {R"({"Script 2 Line": "12345678", "Script 3 Description": "Fans"})",
       {lineDialog},
       "Script 2 Line",
       "12345678",
       "Fans"},
      {R"({"Port": "80a", "Script 3 Description": "Fans"})",
       {portDialog},
       "Port",
       "80a",
       "Script 3"},
  };
  for (const auto& c : cases) {
    Stored(c.stored);
    ui_.dialogs.clear();
    auto window = Window();
    window->LoadSettings();
    EXPECT_EQ(ui_.dialogs, c.dialogs) << c.stored;
    EXPECT_FALSE(window->CbxInvertState.Checked()) << c.stored;
    EXPECT_EQ(window->EdtScriptDesc3.Text(), c.loadedAfter) << c.stored;
    window->FormClose();
    // The file is parsed afresh and compared as JSON, type included: a true rewritten as 1, or the
    // text 1 as the number 1, would differ.
    EXPECT_EQ(nlohmann::json::parse(TempDir::Read(File()))[c.key], c.kept) << c.stored;
  }
}

TEST_F(SettingsTest, ANumberWhereTextBelongsStopsLoading) {
  // The number sits between two good texts: User is read before it, and Port after it is never
  // reached, so 80 from the form shows instead of 8080.
  Stored(R"({"User": "operator", "URL": 42, "Port": "8080"})");
  auto window = Window();
  window->LoadSettings();
  EXPECT_EQ(ui_.dialogs, std::vector<std::string>{"Invalid data type for 'URL' - Load Settings"});
  EXPECT_EQ(window->EdtUser.Text(), "operator");
  EXPECT_EQ(window->EdtURL.Text(), "192.168.1.101") << "the form's text stays";
  EXPECT_EQ(window->EdtPort.Text(), "80");
  EXPECT_EQ(window->EdtScriptLine3.Text(), "015");
  EXPECT_TRUE(sim_.Requests().empty());
}

TEST_F(SettingsTest, StartUpWithAStoredTickReadsTheStatusOnce) {
  Stored(R"({"URL": "127.0.0.001", "Port": ")" + std::to_string(sim_.Port()) +
         R"(", "User": "admin", "InvertState": 1})");
  // No window exists yet to ask for its key, so it is derived from the bare program name, as for
  // the file.
  secrets_.secrets[{DeriveSettingsKey("zvk-switcher"), "Pass"}] = "secret";
  auto window = Window();
  window->LoadSettings();
  EXPECT_EQ(StatusReads(), 0) << "the tick is loaded before the password";
  // The start left for later is run by hand. By then the password is loaded, so the status can be
  // read with the right credentials.
  window->DeferredStart();
  EXPECT_GE(StatusReads(), 1);
}

TEST_F(SettingsTest, APlainPasswordFromEarlierRunsMovesToTheSecretStore) {
  Stored(R"({"Pass": "legacy", "Misc": true})");
  auto first = Window();
  first->LoadSettings();
  EXPECT_EQ(first->EdtPassword.Text(), "legacy");
  first->FormClose();
  const std::string file = TempDir::Read(File());
  EXPECT_EQ(file.find("legacy"), std::string::npos);
  // Misc is no setting of the window, so a save has to change the values it knows inside the
  // existing file and not write a new one from the controls alone.
  EXPECT_NE(file.find("Misc"), std::string::npos);

  auto second = Window();
  second->LoadSettings();
  EXPECT_EQ(second->EdtPassword.Text(), "legacy");
}

TEST_F(SettingsTest, WithoutASecretServiceThePasswordIsNotKept) {
  secrets_.available = false;
  auto first = Window();
  first->LoadSettings();
  EXPECT_EQ(first->StatusBar.Text(), "The password is not saved: no secret service answers.");
  first->EdtURL.SetText("127.0.0.1");
  first->EdtPassword.SetText("secret");
  first->FormClose();
  EXPECT_EQ(TempDir::Read(File()).find("secret"), std::string::npos);

  auto second = Window();
  second->LoadSettings();
  EXPECT_EQ(second->EdtURL.Text(), "127.0.0.1");
  EXPECT_EQ(second->EdtPassword.Text(), "");
  EXPECT_TRUE(ui_.dialogs.empty());
}

TEST_F(SettingsTest, WithoutASecretServiceAnOldPlainPasswordStaysWhereItIs) {
  secrets_.available = false;
  Stored(R"({"Pass": "legacy", "URL": "127.0.0.1"})");
  auto first = Window();
  first->LoadSettings();
  EXPECT_EQ(first->EdtPassword.Text(), "legacy");
  first->EdtPassword.SetText("typed since");
  first->FormClose();
  EXPECT_EQ(first->StatusBar.Text(), "The password is not saved: no secret service answers.");
  const std::string file = TempDir::Read(File());
  // The search text has a space after the colon, so it also relies on the layout in which the
  // store writes its JSON.
  EXPECT_NE(file.find(R"("Pass": "legacy")"), std::string::npos) << "its only copy";
  EXPECT_EQ(file.find("typed since"), std::string::npos) << "never a new password in clear";

  auto second = Window();
  second->LoadSettings();
  EXPECT_EQ(second->EdtPassword.Text(), "legacy");
}

// A secret service that never answers (a keyring prompt nobody sees) does not hold the close,
// and fails the save as any value that cannot be written does: the store stays as it was.
TEST_F(SettingsTest, ASecretServiceThatNeverAnswersHoldsNoClose) {
  // This differs from available being false: there the save goes through without the password,
  // here the call gets no answer and the whole save is given up.
  secrets_.answers = false;
  const std::string before = R"({"Pass": "legacy", "URL": "127.0.0.1"})";
  Stored(before);
  auto window = Window();
  window->LoadSettings();
  window->EdtPassword.SetText("typed since");
  window->EdtScriptDesc1.SetText("Lamps");
  window->FormClose();
  EXPECT_EQ(ui_.dialogs, std::vector<std::string>{"Failed to set data for 'Pass' - Save Settings"});
  // Compared as raw text, so even a rewrite with the same values in another layout would fail.
  EXPECT_EQ(TempDir::Read(File()), before);
  EXPECT_TRUE(secrets_.secrets.empty());
}

// A save that fails after the password went to the secret store puts the earlier one back: the
// file and the secret store never disagree.
TEST_F(SettingsTest, ASaveThatFailsLaterPutsTheEarlierPasswordBack) {
  // An ordinary file stands where the store expects its directory, so nothing can be created below
  // it and the write of the settings fails.
  TempDir::Write(dir_.Path() / "blocked", "");
  JsonSettingsStore blocked(dir_.Path() / "blocked");
  TForm1 window(ui_, http_, "zvk-switcher", {}, &blocked, &secrets_);
  secrets_.secrets[{window.SettingsKey, "Pass"}] = "earlier";
  window.LoadSettings();
  window.EdtPassword.SetText("later");
  window.FormClose();
  EXPECT_EQ(ui_.dialogs, std::vector<std::string>{"Failed to set data for 'User' - Save Settings"});
  EXPECT_EQ((secrets_.secrets[{window.SettingsKey, "Pass"}]), "earlier");
}

// A close that comes before loading has finished (a logout right at start-up) saves nothing:
// the window's built-in texts are not the user's settings.
TEST_F(SettingsTest, ACloseBeforeLoadingSavesNothing) {
  const std::string saved = R"({"URL": "127.0.0.1", "User": "operator"})";
  Stored(saved);
  secrets_.secrets[{DeriveSettingsKey("zvk-switcher"), "Pass"}] = "secret";
  auto window = Window();
  window->FormClose();
  EXPECT_EQ(TempDir::Read(File()), saved);
  EXPECT_EQ((secrets_.secrets[{window->SettingsKey, "Pass"}]), "secret");
}

TEST_F(SettingsTest, AfterALoadThatStoppedOnlyWhatWasReadOrChangedIsSaved) {
  // Port is a number and stops loading, so User and URL were read, and the tick, the password and
  // the scripts were not. For those the controls show the form's own texts, which a close must
  // tell apart from what the user typed.
  Stored(R"({"User": "operator", "URL": "127.0.0.1", "Port": 8080, "Script 1 Line": "005",
             "Script 2 Description": "Lamps"})");
  secrets_.secrets[{DeriveSettingsKey("zvk-switcher"), "Pass"}] = "secret";
  auto window = Window();
  window->LoadSettings();
  EXPECT_EQ(ui_.dialogs, std::vector<std::string>{"Invalid data type for 'Port' - Load Settings"});
  window->EdtScriptDesc3.SetText("Fans");  // typed after the start
  window->FormClose();

  const auto file = nlohmann::json::parse(TempDir::Read(File()));
  EXPECT_EQ(file["User"], "operator");
  EXPECT_EQ(file["URL"], "127.0.0.1");
  EXPECT_EQ(file["Port"], 8080) << "left for the user to mend";
  // This line was never loaded into its field, so writing the field back would have lost it.
  EXPECT_EQ(file["Script 1 Line"], "005");
  EXPECT_EQ(file["Script 2 Description"], "Lamps");
  EXPECT_EQ(file["Script 3 Description"], "Fans");
  EXPECT_FALSE(file.contains("InvertState")) << "not reached, not changed: not written";
  EXPECT_EQ((secrets_.secrets[{window->SettingsKey, "Pass"}]), "secret") << "not loaded, kept";
}

TEST_F(SettingsTest, AFailedWriteIsReported) {
  TempDir::Write(dir_.Path() / "blocked", "");
  JsonSettingsStore blocked(dir_.Path() / "blocked");
  TForm1 window(ui_, http_, "zvk-switcher", {}, &blocked, &secrets_);
  window.LoadSettings();
  window.FormClose();
  EXPECT_EQ(ui_.dialogs, std::vector<std::string>{"Failed to set data for 'User' - Save Settings"});
}

TEST_F(SettingsTest, EachProgramNameKeepsItsOwnSettings) {
  auto two = Window("/opt/ZVK_Example2.exe");
  two->LoadSettings();
  two->EdtURL.SetText("127.0.0.2");
  two->FormClose();
  auto plain = Window("/opt/ZVK_Example.exe");
  plain->LoadSettings();
  EXPECT_EQ(plain->EdtURL.Text(), "");
  // The bare name leads to the file of /opt/ZVK_Example2.exe: directory and .exe do not count in
  // the key, the digit does.
  EXPECT_NE(TempDir::Read(File("ZVK_Example2")).find("127.0.0.2"), std::string::npos);
}

TEST_F(SettingsTest, ADamagedFileIsReportedAndKept) {
  Stored("{ damaged");
  auto window = Window();
  window->LoadSettings();
  window->FormClose();
  ASSERT_EQ(ui_.dialogs.size(), 2u);
  EXPECT_TRUE(ui_.dialogs[0].ends_with("Move it away to start afresh. - Load Settings"));
  EXPECT_TRUE(ui_.dialogs[1].ends_with(" - Save Settings"));
  // A save over a file that cannot be parsed would drop whatever could still be rescued from it by
  // hand, so the close fails and leaves it.
  EXPECT_EQ(TempDir::Read(File()), "{ damaged");
}

#ifndef _WIN32  // killed at random with fork and SIGKILL
// A save killed at any moment leaves the whole old settings or the whole new ones, and the next
// save clears away the temporary files that killed saves left.
TEST(SettingsKillTest, ASaveIsOneReplacementOfTheWholeFile) {
  TempDir dir;
  JsonSettingsStore store(dir.Path());
  test::FakeSecretStore secrets;
  test::FakeUi ui;
  CurlHttpClient http;
  TForm1 window(ui, http, "zvk-switcher", {}, &store, &secrets);
  window.LoadSettings();
  // All nine fields are given the same text before each save, so a file mixed from two saves
  // betrays itself by two values that differ.
  Control* const fields[] = {
      &window.EdtUser,        &window.EdtURL,         &window.EdtPort,
      &window.EdtScriptDesc1, &window.EdtScriptDesc2, &window.EdtScriptDesc3,
      &window.EdtScriptLine1, &window.EdtScriptLine2, &window.EdtScriptLine3};
  const char* const names[] = {"User",
                               "URL",
                               "Port",
                               "Script 1 Description",
                               "Script 2 Description",
                               "Script 3 Description",
                               "Script 1 Line",
                               "Script 2 Line",
                               "Script 3 Line"};
  const auto file = store.FileFor(window.SettingsKey);
  std::mt19937 random(7);
  for (int round = 0; round < 60; ++round) {
    // The child is a copy of the whole process. Its loop has no way out, so it never falls through
    // into the rest of the test; SIGKILL ends it. The parent's window and its fields are not
    // touched by what the child types.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int generation = round * 100000;; ++generation) {
        // Three digits, which every field (the line fields too) holds.
        for (Control* field : fields) field->SetText(std::to_string(generation % 1000));
        // SaveSettings is called directly because FormClose runs once per window.
        window.SaveSettings();
      }
    }
    // The wait is 0 to 29999 microseconds, so a kill may come before the first save or amid a
    // later one.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
    kill(child, SIGKILL);
    // Waiting reaps the child and makes sure that it is gone before the file is read.
    waitpid(child, nullptr, 0);
    const std::string text = TempDir::Read(file);
    if (text.empty()) continue;  // killed before its first save
    // Half a file would not parse, and the exception would fail the test.
    const auto json = nlohmann::json::parse(text);
    for (const char* name : names) {
      // The two fallbacks differ, so a file without these names fails as well: it would compare an
      // empty text with a question mark.
      ASSERT_EQ(json.value(name, ""), json.value("User", "?")) << name << " in\n" << text;
    }
  }
  window.SaveSettings();
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
    EXPECT_EQ(entry.path(), file) << "left behind";
  }
}

#endif

}  // namespace
}  // namespace zvk
