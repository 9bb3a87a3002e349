// The window's settings where Windows keeps them: the registry, the password protected by the
// operating system. Runs under wine in the Windows stage of the test run.
#include <gtest/gtest.h>
#include <windows.h>

#include "settings/DpapiSecretStore.h"
#include "settings/RegistrySettingsStore.h"
#include "support/FormFixture.h"

namespace zvk {
namespace {

// The key of a program file "zvk-switcher7319": the test's own, beside the user's settings.
const std::string kProgram = "zvk-switcher7319";
// Must stay below kProgram: globals of one file are initialised in the order of their definitions,
// and this one reads the other.
const std::string kKey = DeriveSettingsKey(kProgram);

// Writes a value the way another program (or an earlier version) would have.
void Put(const std::string& name, DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  // Copying char by char widens ASCII correctly and nothing else, so keys and value names passed
  // through these helpers must be ASCII.
  const std::wstring path(kKey.begin(), kKey.end());
  // Opens the key if it exists and creates it otherwise, so a test can plant a value before any
  // store has made the key.
  RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                  nullptr);
  const std::wstring value(name.begin(), name.end());
  RegSetValueExW(key, value.c_str(), 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(key);
}

void PutText(const std::string& name, const std::wstring& text) {
  // The registry counts bytes and expects the closing zero to be included: "legacy" is 6
  // characters, so (6 + 1) * 2 = 14 bytes.
  Put(name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

// Asks the registry itself, past the stores under test. The result is 0 if the key or the value is
// missing; 0 is also REG_NONE, a type that no test here writes.
DWORD TypeOf(const std::string& name) {
  HKEY key = nullptr;
  const std::wstring path(kKey.begin(), kKey.end());
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  const std::wstring value(name.begin(), name.end());
  DWORD type = 0;
  // Null for data and size asks for the type alone, so no buffer is needed whatever the value
  // holds.
  const bool found =
      RegQueryValueExW(key, value.c_str(), nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS;
  RegCloseKey(key);
  return found ? type : 0;
}

// Removes the test key before and after each test. The first removal matters when an earlier run
// was broken off and left values behind; the second leaves the user's registry as it was found.
class RegistrySettingsTest : public test::FormFixture {
 protected:
  RegistrySettingsTest() { Forget(); }
  ~RegistrySettingsTest() override { Forget(); }
  static void Forget() {
    const std::wstring path(kKey.begin(), kKey.end());
    // If the key is not there, this only returns an error code, which is ignored, so it can be
    // called at any time.
    RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
  }
  // The window with the registry and data protection.
  std::unique_ptr<TForm1> Window() {
    // Every window made here shares the same two stores, so a second one stands for the program
    // started again.
    return std::make_unique<TForm1>(ui_, http_, kProgram, std::vector<std::string>{}, &store_,
                                    &secrets_);
  }

  RegistrySettingsStore store_;
  DpapiSecretStore secrets_;
};

// A value the registry refuses (a name past its limit) fails the save, names that value, and
// leaves every value as it was before the save.
TEST_F(RegistrySettingsTest, ASaveIsAllOrNothingAndNamesTheValueThatFailed) {
  // An older value has to be there, or the test could not tell a save that was undone from one
  // that never began.
  PutText("EdtURL", L"192.0.2.7");
  RegistrySettingsStore store;
  ASSERT_TRUE(store.Open(kKey));
  // A registry value name may have at most 16383 characters, so 20000 is certain to be refused.
  const std::string tooLong(20000, 'x');
  store.WriteText("EdtURL", "127.0.0.1");
  store.WriteText("EdtNewValue", "new");
  // Written last, so that the two good values come before it: a Commit that simply stopped at the
  // failure would leave them changed.
  store.WriteText(tooLong, "refused");
  try {
    store.Commit();
    FAIL() << "the registry took a value name of 20000 characters";
  } catch (const SettingsError& e) {
    EXPECT_EQ(std::string(e.what()), "Failed to set data for '" + tooLong + "'");
  }
  // One value existed before and must be back to its old text; the other was new and must be gone,
  // not left empty.
  EXPECT_EQ(store.ReadText("EdtURL"), "192.0.2.7");
  EXPECT_EQ(TypeOf("EdtNewValue"), 0u);
}

TEST_F(RegistrySettingsTest, TextsAreStringsAndTheTickANumber) {
  ASSERT_TRUE(store_.Open(kKey));
  // The two escaped bytes are one letter in UTF-8. The registry holds UTF-16, so reading the same
  // text back below shows that both conversions fit together.
  store_.WriteText("URL", "caf\xC3\xA9.example");
  store_.WriteInteger("InvertState", 1);
  store_.Commit();
  store_.Close();
  EXPECT_EQ(TypeOf("URL"), static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(TypeOf("InvertState"), static_cast<DWORD>(REG_DWORD));

  const DWORD number = 42;
  // A number under a name that is then read as text. Types are not converted in either direction:
  // "Port" fails as a text and "URL" as a number.
  Put("Port", REG_DWORD, &number, sizeof number);
  ASSERT_TRUE(store_.Open(kKey));
  EXPECT_EQ(store_.ReadText("URL"), "caf\xC3\xA9.example");
  EXPECT_EQ(store_.ReadInteger("InvertState"), 1);
  EXPECT_EQ(store_.ReadText("Absent"), "");
  const auto failure = [&](auto read) -> std::string {
    try {
      read();
    } catch (const SettingsError& e) {
      return e.what();
    }
    return "no failure";
  };
  EXPECT_EQ(failure([&] { store_.ReadText("Port"); }), "Invalid data type for 'Port'");
  EXPECT_EQ(failure([&] { store_.ReadInteger("URL"); }), "Invalid data type for 'URL'");
  EXPECT_EQ(failure([&] { store_.ReadInteger("Gone"); }), "Failed to get data for 'Gone'");
}

TEST_F(RegistrySettingsTest, ThePasswordIsProtectedAndAPlainOneMovesThere) {
  PutText("Pass", L"legacy");
  PutText("URL", L"127.0.0.1");
  auto first = Window();
  first->LoadSettings();
  EXPECT_EQ(first->EdtPassword.Text(), "legacy") << "a plain one from an earlier run counts";
  first->FormClose();
  // The protected form takes the place of the plain one under the same value name, so no readable
  // copy stays beside it.
  EXPECT_EQ(TypeOf("Pass"), static_cast<DWORD>(REG_BINARY)) << "replaced by the protected form";
  EXPECT_EQ(secrets_.Lookup(kKey, "Pass"), "legacy");

  auto second = Window();
  second->LoadSettings();
  // The plain value no longer exists by now, so this text can only come from the protected one.
  EXPECT_EQ(second->EdtPassword.Text(), "legacy");
  EXPECT_EQ(second->EdtURL.Text(), "127.0.0.1");
}

TEST_F(RegistrySettingsTest, AProtectedPasswordFromElsewhereCountsAsNone) {
  // Bytes that data protection never produced, so decrypting them fails just as it does for
  // another user's password.
  const char garbage[] = "not protected by this user";
  Put("Pass", REG_BINARY, garbage, sizeof garbage);
  PutText("URL", L"127.0.0.1");
  auto window = Window();
  window->LoadSettings();
  EXPECT_EQ(window->EdtPassword.Text(), "");
  EXPECT_EQ(window->StatusBar.Text(),
            "The saved password cannot be decrypted: it was saved by another Windows user or on "
            "another computer. Type it again.");
  // The password field is empty at this point, yet closing must not take that as a wish to delete:
  // the stored bytes may still be readable for the user who saved them.
  window->FormClose();
  EXPECT_EQ(TypeOf("Pass"), static_cast<DWORD>(REG_BINARY)) << "not deleted by a save";
}

TEST_F(RegistrySettingsTest, AFailedLoadNeverSavesDefaultsOrLosesThePassword) {
  PutText("User", L"operator");
  // A number where a text belongs makes the load fail. "User" and the password are valid and show
  // whether anything was overwritten afterwards.
  const DWORD wrong = 1;
  Put("URL", REG_DWORD, &wrong, sizeof wrong);
  secrets_.Store(kKey, "Pass", "secret");
  auto window = Window();
  window->LoadSettings();
  EXPECT_EQ(ui_.dialogs, std::vector<std::string>{"Invalid data type for 'URL' - Load Settings"});
  // After a failed load the fields do not reflect what is stored, so closing must write nothing; a
  // save here would put defaults over "operator" and lose the password.
  window->FormClose();

  ASSERT_TRUE(store_.Open(kKey));
  EXPECT_EQ(store_.ReadText("User"), "operator");
  EXPECT_EQ(TypeOf("URL"), static_cast<DWORD>(REG_DWORD)) << "left for the user to mend";
  EXPECT_EQ(secrets_.Lookup(kKey, "Pass"), "secret");
}

}  // namespace
}  // namespace zvk
