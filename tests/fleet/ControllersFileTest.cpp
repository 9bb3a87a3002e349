/*
 * Tests LoadControllersFile through text written to a temporary folder. Good text is checked by
 * the fields of the ControllersFile it yields, and refused text by the exact sentence in the
 * ControllersFileError, with its line and column where the fault has a place in the text. The
 * fixture's FailureOf turns a load into a string, so tables of cases can compare both outcomes the
 * same way. The last test, built only where POSIX modes and owners exist, changes the permissions
 * of one file and its folder step by step, so its steps depend on their order.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "fleet/ControllersFile.h"
#include "support/TempDir.h"

namespace zvk {
namespace {

using test::TempDir;

// GoogleTest builds a new fixture object for each test, so no test sees a file that another one
// wrote.
class ControllersFileTest : public ::testing::Test {
 protected:
  // The path is the same on every call within a test, so a later text takes the place of the
  // earlier one. That lets the tests build the expected "path:line:column" prefix before anything
  // is written.
  std::filesystem::path Write(const std::string& text) {
    const auto path = dir_.Path() / "controllers.toml";
    TempDir::Write(path, text);
    return path;
  }
  // Gives the message of a refused text, or "no failure" when it loads. Only ControllersFileError
  // is caught: an exception of another type leaves the helper and fails the test, so the type is
  // checked along with the words.
  std::string FailureOf(const std::string& text) {
    try {
      LoadControllersFile(Write(text));
    } catch (const ControllersFileError& e) {
      return e.what();
    }
    return "no failure";
  }
  TempDir dir_;
};

TEST_F(ControllersFileTest, ReadsControllersAliasesAndGroups) {
  const auto path = Write(R"(# the lab
[controller.rack1]
address = "https://rack1.example"
port = 8443
user = "ops"
password_env = "RACK1_PW"
ca_file = "/etc/ssl/rack.pem"

[controller.rack2]
address = "127.0.0.1:8080"
password_file = "/etc/zvk/rack2.pw"
insecure = true

[alias]
db1-psu-a = "rack1:3"

[group]
db1 = ["rack1:3", "rack2:3"]
)");
  const ControllersFile file = LoadControllersFile(path);
  ASSERT_EQ(file.controllers.size(), 2u);
  const NamedController* rack1 = file.Find("rack1");
  // This has to stop the test, because the lines below read through the pointer.
  ASSERT_NE(rack1, nullptr);
  EXPECT_EQ(rack1->address, "https://rack1.example");
  EXPECT_EQ(rack1->port, 8443);
  EXPECT_EQ(rack1->user, "ops");
  EXPECT_EQ(rack1->passwordEnv, "RACK1_PW");
  EXPECT_EQ(rack1->caFile, "/etc/ssl/rack.pem");
  // The text gives rack2 no user, so this checks the default, whereas rack1 above sets its own.
  EXPECT_EQ(file.Find("rack2")->user, "admin");
  EXPECT_TRUE(file.Find("rack2")->insecure);
  EXPECT_EQ(file.aliases.at("db1-psu-a"), "rack1:3");
  EXPECT_EQ(file.groups.at("db1"), (std::vector<std::string>{"rack1:3", "rack2:3"}));
  EXPECT_EQ(file.Find("rack3"), nullptr);
}

TEST_F(ControllersFileTest, ABrokenFileIsReportedWithItsLineAndColumn) {
  // The start of each message that has a place. It is declared before the table because the
  // table's initializers append to it.
  const std::string at = (dir_.Path() / "controllers.toml").string() + ":";
  const struct {
    const char* text;
    std::string failure;
  } cases[] = {
      {"[controller.rack1]\naddress = \n",
       at + "2:11: the value after = is missing (Error while parsing key-value pair: expected "
            "value, saw '\\n')"},
      {"[controller.rack1]\naddress = \"r\"\npassword = \"hunter2\"\n",
       at + "3:12: a password is never read from this file: name an environment variable with "
            "password_env or a file with password_file, or keep it in the secret store with "
            "'zvk login rack1'."},
      {"[controller.rack1]\nadress = \"r\"\n",
       at + "2:10: zvk does not know the key controller.rack1.adress."},
      {"[controller.rack1]\naddress = \"r\"\nport = \"80\"\n",
       at + "3:8: controller.rack1.port must be a number from 1 to 65535."},
      {"[controller.rack1]\nuser = \"ops\"\n", at + "1:1: controller.rack1 has no address."},
      {"[controller.rack1]\naddress = \"ftp://r\"\n",
       at + "1:1: \"ftp://r\" is not a controller address: only http:// and https:// are "
            "spoken."},
      {"[group]\ndb1 = \"rack1:3\"\n",
       at + "2:7: group.db1 must be a list of \"controller:outlets\"."},
      {"[racks]\n", at + "1:1: zvk does not know the section [racks]."},
      {"[watch.router]\noutlet = \"rack1:1\"\n", at + "1:1: watch.router has no probe."},
      {"[watch.router]\nprobe = \"tcp://h:22\"\noutlet = \"rack1:1\"\nfailures = 0\n",
       at + "4:12: watch.router.failures must be a number from 1 to 1000."},
      {"[watch.router]\nprobe = \"tcp://h:22\"\noutlet = \"r:1\"\ngrace = \"5 min\"\n",
       at + "4:9: watch.router.grace must be a time from 1s to 24h, such as \"15s\", \"2m\" or "
            "\"1h\"."},
      {"[serve]\nwatch_outage_share = 1.5\n",
       at + "2:22: serve.watch_outage_share must be a number above 0 and at most 1, such as 0.5."},
  };
  for (const auto& c : cases) EXPECT_EQ(FailureOf(c.text), c.failure) << c.text;
  EXPECT_EQ(FailureOf(""), "no failure") << "an empty file names no controller";
  // A path that cannot be read gives the same exception type as bad text, so a caller needs one
  // handler for both.
  EXPECT_THROW(LoadControllersFile(dir_.Path() / "missing.toml"), ControllersFileError);
}

// A TOML mistake is said in a plain sentence after its line and column, with the parser's own
// words, and the line itself with a caret under the place.
TEST_F(ControllersFileTest, ASyntaxErrorShowsItsLineWithACaret) {
  // The sentence is only the start of the message, since the parser's own words follow it. The
  // excerpt is compared whole: the line is indented by two spaces, so a fault at column 21 has its
  // caret after 2 + 20 = 22 spaces.
  const struct {
    const char* text;
    const char* sentence;
    const char* excerpt;
  } cases[] = {
      {"[controller.rack1]\naddress = \"127.0.0.1\nuser = \"a\"\n",
       ":2:21: the text in quotes is not closed on its line (",
       "  address = \"127.0.0.1\n                      ^"},
      {"[controller.rack1\n", ":1:18: the table's name is not closed with ] (",
       "  [controller.rack1\n                   ^"},
      {"[controller.rack1]\naddress = 127.0.0.1\n", ":2:16: a value is text in double quotes",
       "  address = 127.0.0.1\n                 ^"},
  };
  for (const auto& c : cases) {
    const std::filesystem::path file = dir_.Path() / "controllers.toml";
    test::TempDir::Write(file, c.text);
    // The loader also checks who may write the file, so the mode is set here to keep that refusal
    // from hiding the syntax error.
    std::filesystem::permissions(
        file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    try {
      LoadControllersFile(file);
      // Records a failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << "read: " << c.text;
    } catch (const ControllersFileError& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with(file.string() + c.sentence)) << e.what();
      EXPECT_EQ(e.Excerpt(), c.excerpt);
    }
  }
}

// The parser of the library asserts or reaches an unreachable point on some inputs (undefined
// behaviour in a release build); such text is refused before it sees it, and what TOML allows
// still passes.
TEST_F(ControllersFileTest, WhatWouldTripTheParserIsRefusedBeforeItSeesIt) {
  const std::string at = (dir_.Path() / "controllers.toml").string() + ":";
  const struct {
    std::string text;
    std::string failure;  // empty: read
  } cases[] = {
      {"[#x]\n", at + "1:2: a table header begins with a name, as in [controller.rack1]."},
      {"[[ \t#]]\n", at + "1:5: a table header begins with a name, as in [controller.rack1]."},
      {std::string("[\0", 2), at + "1:2: a control character, which TOML allows nowhere."},
      {"[controller.rack\xcf\xa5]\naddress = \"r\"\n",
       at + "1:17: a character outside ASCII outside quotes: write such a name in double quotes."},
      {"x = 1 \xc3\xa9\n",
       at + "1:7: a character outside ASCII outside quotes: write such a name in double quotes."},
      {"# fine\n\xff\n", at + "2:1: bytes that are not UTF-8."},
      {"a = \"\xed\xa0\x80\"\n", at + "1:6: bytes that are not UTF-8."},
      {"a = 1\x1b[31m\n", at + "1:6: a control character, which TOML allows nowhere."},
      {"[controller.\"rack\xcf\xa5\"] # \xc3\xa9\naddress = \"r\"\n", ""},
      {"[alias]\nx = \"\"\"\n[#not a header]\n\"\"\"\n", ""},
      {"[alias]\nx = '''\n[#not a header]\n'''\n", ""},
      {"[group]\ng = [\n  \"a:1\", # [ not a header\n]\n", ""},
      {"[controller.\"a\\u0000b\"]\naddress = \"r\"\n", at + "1:13: a name holds a NUL character."},
  };
  for (const auto& c : cases) {
    const std::string failure = FailureOf(c.text);
    EXPECT_EQ(failure, c.failure.empty() ? "no failure" : c.failure) << c.text;
  }
  // The comment line is 2 + 1048576 + 1 bytes, three over the limit. It would be valid TOML, so
  // only its size can be the reason for the refusal, and the message has no line or column.
  EXPECT_EQ(FailureOf("# " + std::string(1024 * 1024, 'x') + "\n"),
            "The controllers file " + (dir_.Path() / "controllers.toml").string() +
                " is larger than 1 MiB; one for hundreds of controllers takes a few dozen KiB.");
}

#ifndef _WIN32  // file modes and owners
// The file says where passwords go: one that someone else could have written is not read.
TEST_F(ControllersFileTest, AFileOthersCouldChangeIsRefused) {
  // A folder of its own, so that its mode can be changed without touching the temporary folder
  // around it.
  const auto folder = dir_.Path() / "zvk";
  const auto path = folder / "controllers.toml";
  TempDir::Write(path, "[controller.rack1]\naddress = \"r\"\n");
  // Loads the file as it stands. FailureOf would not do here, because it writes and reads a
  // different path, directly in the temporary folder.
  const auto failure = [&] {
    try {
      LoadControllersFile(path);
    } catch (const ControllersFileError& e) {
      return std::string(e.what());
    }
    return std::string("no failure");
  };
  namespace fs = std::filesystem;
  // Both modes are set outright, so the umask of whoever runs the test has no effect: the folder
  // starts at 0700 and the file at 0604.
  fs::permissions(folder, fs::perms::owner_all);
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  EXPECT_EQ(failure(), "no failure") << "others may read it, not change it";

  // Adds write for others to 0604, which gives the 0606 in the message.
  fs::permissions(path, fs::perms::others_write, fs::perm_options::add);
  EXPECT_EQ(failure(), "The controllers file " + path.string() +
                           " can be changed by others (mode 0606), who could send your passwords "
                           "elsewhere; make it writable by its owner only (chmod go-w " +
                           path.string() + ").");
  // The file must be acceptable again before the folder is loosened, or the next refusal could
  // come from the file instead.
  fs::permissions(path, fs::perms::others_write, fs::perm_options::remove);

  // 0700 plus write for the group gives the 0720 in the message. The file itself is in order, so
  // write access to the folder alone is enough for a refusal.
  fs::permissions(folder, fs::perms::group_write, fs::perm_options::add);
  EXPECT_EQ(failure(), "The controllers file " + path.string() + " lies in " + folder.string() +
                           ", which can be changed by others (mode 0720), who could send your "
                           "passwords elsewhere; make it writable by its owner only (chmod go-w " +
                           folder.string() + ").");
  // Without an option this replaces the mode, giving 1777, the usual mode of /tmp. It is open to
  // more users than the refused 0720, so the sticky bit is what makes it acceptable.
  fs::permissions(folder, fs::perms::sticky_bit | fs::perms::all);
  EXPECT_EQ(failure(), "no failure") << "a sticky folder lets nobody replace another's file";

  // This comes last because it changes the owner for good. Root can still open the file, so the
  // refusal comes from the check of its owner and not from a failed read.
  if (geteuid() == 0) {  // only root can give a file away
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    EXPECT_EQ(failure(), "The controllers file " + path.string() +
                             " belongs to another user (uid 65534), who could send your "
                             "passwords elsewhere.");
  }
}
#endif

}  // namespace
}  // namespace zvk
