#include <gtest/gtest.h>

#include "fleet/ControllersFile.h"
#include "support/TempDir.h"

namespace zvk {
namespace {

using test::TempDir;

class ControllersFileTest : public ::testing::Test {
 protected:
  std::filesystem::path Write(const std::string& text) {
    const auto path = dir_.Path() / "controllers.toml";
    TempDir::Write(path, text);
    return path;
  }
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
  ASSERT_NE(rack1, nullptr);
  EXPECT_EQ(rack1->address, "https://rack1.example");
  EXPECT_EQ(rack1->port, 8443);
  EXPECT_EQ(rack1->user, "ops");
  EXPECT_EQ(rack1->passwordEnv, "RACK1_PW");
  EXPECT_EQ(rack1->caFile, "/etc/ssl/rack.pem");
  EXPECT_EQ(file.Find("rack2")->user, "admin");
  EXPECT_TRUE(file.Find("rack2")->insecure);
  EXPECT_EQ(file.aliases.at("db1-psu-a"), "rack1:3");
  EXPECT_EQ(file.groups.at("db1"), (std::vector<std::string>{"rack1:3", "rack2:3"}));
  EXPECT_EQ(file.Find("rack3"), nullptr);
}

TEST_F(ControllersFileTest, ABrokenFileIsReportedWithItsLineAndColumn) {
  const std::string at = (dir_.Path() / "controllers.toml").string() + ":";
  const struct {
    const char* text;
    std::string failure;
  } cases[] = {
      {"[controller.rack1]\naddress = \n", at + "2:11: Error while parsing key-value pair: "
                                                "expected value, saw '\\n'"},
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
  };
  for (const auto& c : cases) EXPECT_EQ(FailureOf(c.text), c.failure) << c.text;
  EXPECT_EQ(FailureOf(""), "no failure") << "an empty file names no controller";
  EXPECT_THROW(LoadControllersFile(dir_.Path() / "missing.toml"), ControllersFileError);
}

}  // namespace
}  // namespace zvk
