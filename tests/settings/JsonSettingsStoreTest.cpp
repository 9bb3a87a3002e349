/*
 * Checks a settings store that keeps each registry-style key in a JSON file of its own. A test
 * opens the store on a key, reads or writes values, and commits; writes reach the file only at
 * Commit, so the file is compared before and after it. Failures arrive as SettingsError, and
 * FailureOf turns them into text so that the exact sentences can be compared.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "settings/JsonSettingsStore.h"
#include "support/TempDir.h"

namespace zvk {
namespace {

using test::TempDir;

// FileFor drops the leading "Software" and makes the rest a folder and a file name.
constexpr const char* kKey = "Software\\Halvorn, Inc.\\ZVK Switcher";

// Gives the sentence of a SettingsError, or "no failure" if the action returns. An exception of
// another type is not caught here and fails the test.
std::string FailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const SettingsError& e) {
    return e.what();
  }
  return "no failure";
}

TEST(JsonSettingsStoreTest, NamesTheFileAfterTheKey) {
  const JsonSettingsStore store("/home/u/.config");
  EXPECT_EQ(store.FileFor(kKey), "/home/u/.config/Halvorn, Inc./ZVK Switcher.json");
  EXPECT_EQ(store.FileFor(std::string(kKey) + "2"),
            "/home/u/.config/Halvorn, Inc./ZVK Switcher2.json");
}

TEST(JsonSettingsStoreTest, KeepsTypedValuesAndWhatItDoesNotKnow) {
  TempDir dir;
  JsonSettingsStore store(dir.Path());
  const auto file = store.FileFor(kKey);
  // The store is never asked about "Window", yet it must outlast the commit: saving changes the
  // file's content and does not rebuild it from the written values.
  TempDir::Write(file, R"({"Window": {"x": 3}, "URL": "old"})");

  ASSERT_TRUE(store.Open(kKey));
  store.WriteText("URL", "127.0.0.1");
  store.WriteInteger("InvertState", 1);
  EXPECT_EQ(TempDir::Read(file), R"({"Window": {"x": 3}, "URL": "old"})")
      << "not before the commit";
  store.Commit();
  store.Close();

  ASSERT_TRUE(store.Open(kKey));
  EXPECT_EQ(store.ReadText("URL"), "127.0.0.1");
  EXPECT_EQ(store.ReadInteger("InvertState"), 1);
  // An absent text reads as empty, whereas an absent number fails, since no number could stand for
  // "not there".
  EXPECT_EQ(store.ReadText("Absent"), "");
  const auto json = nlohmann::json::parse(TempDir::Read(file));
  EXPECT_EQ(json["Window"]["x"], 3);
  EXPECT_TRUE(json["InvertState"].is_number_integer());

#ifndef _WIN32  // there the per-user folder's access list keeps others out
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  // The mask leaves the permission bits, and 0600 lets only the owner read and write.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
#endif
}

TEST(JsonSettingsStoreTest, WrongTypesAndAbsentNumbersFail) {
  TempDir dir;
  JsonSettingsStore store(dir.Path());
  // "Big" is 2 to the power of 32, one more than 32 bits can hold; it must be refused, not cut
  // down to 0.
  TempDir::Write(store.FileFor(kKey), R"({"URL": 42, "InvertState": "1", "Big": 4294967296})");
  ASSERT_TRUE(store.Open(kKey));
  EXPECT_EQ(FailureOf([&] { store.ReadText("URL"); }), "Invalid data type for 'URL'");
  EXPECT_EQ(FailureOf([&] { store.ReadInteger("InvertState"); }),
            "Invalid data type for 'InvertState'");
  EXPECT_EQ(FailureOf([&] { store.ReadInteger("Big"); }), "Invalid data type for 'Big'");
  EXPECT_EQ(FailureOf([&] { store.ReadInteger("Gone"); }), "Failed to get data for 'Gone'");
}

TEST(JsonSettingsStoreTest, ADamagedFileIsReportedAndLeftAlone) {
  TempDir dir;
  JsonSettingsStore store(dir.Path());
  const auto file = store.FileFor(kKey);
  // The first text breaks off inside the object; the second is valid JSON but no object, and
  // counts as damaged all the same.
  for (const char* damaged : {"{\"URL\": ", "[1, 2]"}) {
    TempDir::Write(file, damaged);
    EXPECT_EQ(FailureOf([&] { store.Open(kKey); }),
              "The settings file " + file.string() +
                  " is damaged; it is left as it is. Move it away to start afresh.");
    EXPECT_EQ(TempDir::Read(file), damaged);
  }
}

TEST(JsonSettingsStoreTest, AWriteThatCannotLandFails) {
  TempDir dir;
  TempDir::Write(dir.Path() / "not-a-folder", "");
  JsonSettingsStore store(dir.Path() / "not-a-folder");
  // A plain file stands where the folder should be. Open still succeeds, as there are no settings
  // to read yet, and the trouble shows only at Commit.
  ASSERT_TRUE(store.Open(kKey));
  store.WriteText("User", "admin");
  store.WriteText("URL", "127.0.0.1");
  // The value named is the one written first, although "URL" would sort before "User".
  EXPECT_EQ(FailureOf([&] { store.Commit(); }), "Failed to set data for 'User'");
}

}  // namespace
}  // namespace zvk
