// The audit trail: one whole line of JSON per action, from every program that switches.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "audit/Audit.h"
#include "support/CliFixture.h"
#include "support/Environment.h"
#include "support/FormFixture.h"
#include "support/RawListener.h"
#include "support/TempDir.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace zvk {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// Every line of an audit file, parsed; a line that is not whole JSON fails the test.
std::vector<Json> Records(const fs::path& file) {
  std::vector<Json> records;
  std::istringstream lines(test::TempDir::Read(file));
  for (std::string line; std::getline(lines, line);) {
    try {
      records.push_back(Json::parse(line));
    } catch (const Json::exception&) {
      ADD_FAILURE() << "not a whole record: " << line;
    }
  }
  return records;
}

TEST(AuditLineTest, OneLineOfJsonWithEveryFieldInOrder) {
  AuditRecord r;
  r.time = std::chrono::system_clock::time_point(std::chrono::milliseconds(1797499800123));
  r.program = "zvk";
  r.user = "alice";
  r.controller = "rack \"1\"\\\nx\xff";  // what a controller's name may hold
  r.outlets = {3, 4};
  r.action = "off";
  r.outcome = "ok";
  const std::string line = AuditLine(r);
  ASSERT_EQ(line.find('\n'), line.size() - 1);
  const auto json = nlohmann::ordered_json::parse(line);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"time", "program", "user", "controller", "outlets",
                                            "action", "outcome"}));
  EXPECT_EQ(json["time"], "2026-12-17T09:30:00.123Z");
  EXPECT_EQ(json["controller"], "rack \"1\"\\\nx\xef\xbf\xbd");
  EXPECT_EQ(json["outlets"], Json::array({3, 4}));
}

TEST(AuditTrailTest, TheOptionWinsOverTheFileAndTheFileOverTheEnvironment) {
  test::SetEnvironment("ZVK_AUDIT_LOG", "/from/environment");
  EXPECT_EQ(ChosenAuditFile("/from/option", "/from/file"), "/from/option");
  EXPECT_EQ(ChosenAuditFile("", "/from/file"), "/from/file");
  EXPECT_EQ(ChosenAuditFile("", ""), "/from/environment");
  test::UnsetEnvironment("ZVK_AUDIT_LOG");
  EXPECT_EQ(ChosenAuditFile("", ""), "");
}

TEST(AuditTrailTest, AFileThatCannotTakeTheRecordIsSaid) {
  test::TempDir dir;
  const AuditTrail trail("zvk", dir.Path());  // a folder, not a file
  try {
    trail.Record({});
    FAIL() << "a folder took a record";
  } catch (const AuditError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("The audit record could not be written to "))
        << e.what();
    EXPECT_NE(std::string(e.what()).find(dir.Path().string()), std::string::npos) << e.what();
  }
}

#ifndef _WIN32
// Several programs write the same file at once: every line stays whole and nothing is lost.
TEST(AuditTrailTest, ProcessesWritingAtOnceNeverMixTheirLines) {
  test::TempDir dir;
  const fs::path file = dir.Path() / "audit.jsonl";
  constexpr int kWriters = 4, kEach = 300;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const AuditTrail trail("zvk", file);
      AuditRecord r;
      r.controller = std::string(2000, static_cast<char>('a' + w));  // longer than a pipe's atom
      for (int i = 0; i < kEach; ++i) trail.Record(r);
      _exit(0);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(status, 0);
  }
  const std::vector<Json> records = Records(file);
  EXPECT_EQ(records.size(), static_cast<std::size_t>(kWriters * kEach));
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}
#endif

class CliAuditTest : public test::CliFixture {
 protected:
  test::TempDir dir_;
  fs::path file_ = dir_.Path() / "audit.jsonl";
};

TEST_F(CliAuditTest, EverySwitchIsRecordedWithItsOutcomeAndNothingElse) {
  ASSERT_EQ(Zvk(At({"--audit-log", file_.string(), "off", "3"})).exit, 0);
  ASSERT_EQ(Zvk(At({"--audit-log", file_.string(), "status"})).exit, 0);
  ASSERT_EQ(Zvk(At({"--audit-log", file_.string(), "on", "3", "--dry-run"})).exit, 0);
  const int silent = test::UnusedLoopbackPort();
  EXPECT_NE(Zvk(At({"--audit-log", file_.string(), "on", "3"}, silent)).exit, 0);

  const std::vector<Json> records = Records(file_);
  ASSERT_EQ(records.size(), 2u) << test::TempDir::Read(file_);
  EXPECT_EQ(records[0]["program"], "zvk");
  EXPECT_FALSE(records[0]["user"].get<std::string>().empty());
  EXPECT_EQ(records[0]["controller"], "http://127.0.0.1:" + std::to_string(sim_.Port()));
  EXPECT_EQ(records[0]["outlets"], Json::array({3}));
  EXPECT_EQ(records[0]["action"], "off");
  EXPECT_EQ(records[0]["outcome"], "ok");
  EXPECT_EQ(records[1]["action"], "on");
  EXPECT_TRUE(records[1]["outcome"].get<std::string>().starts_with("network: "))
      << records[1]["outcome"];
  EXPECT_EQ(test::TempDir::Read(file_).find("secret"), std::string::npos);
}

TEST_F(CliAuditTest, ARecordThatCannotBeKeptFailsTheCommand) {
  const test::Outcome outcome = Zvk(At({"--audit-log", dir_.Path().string(), "on", "1"}));
  EXPECT_EQ(outcome.exit, 1);
  EXPECT_NE(outcome.err.find("The audit record could not be written to "), std::string::npos)
      << outcome.err;
}

// The window names no password and no settings file: ZVK_AUDIT_LOG is how it is asked.
struct AuditFileInEnvironment {
  explicit AuditFileInEnvironment(const fs::path& file) {
    test::SetEnvironment("ZVK_AUDIT_LOG", file.string());
  }
  ~AuditFileInEnvironment() { test::UnsetEnvironment("ZVK_AUDIT_LOG"); }
};

class WindowAuditTest : private test::TempDir,
                        private AuditFileInEnvironment,
                        public test::FormFixture {
 protected:
  WindowAuditTest() : AuditFileInEnvironment(Path() / "audit.jsonl") {}
  fs::path File() const { return Path() / "audit.jsonl"; }
};

TEST_F(WindowAuditTest, SwitchCycleScriptAndAllAreRecorded) {
  ReadStatusThenForget();
  form_->Click(form_->SwitchButton(3));
  form_->Click(form_->BtnAllOff);
  form_->Click(form_->BtnRunScript1);
  const std::vector<Json> records = Records(File());
  ASSERT_EQ(records.size(), 3u) << test::TempDir::Read(File());
  EXPECT_EQ(records[0]["program"], "zvk-switcher");
  EXPECT_EQ(records[0]["outlets"], Json::array({3}));
  EXPECT_EQ(records[0]["action"], "off");
  EXPECT_EQ(records[1]["outlets"], Json::array({1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(records[1]["action"], "off");
  EXPECT_EQ(records[2]["action"], "script 002");
  for (const Json& r : records) EXPECT_EQ(r["outcome"], "ok");
}

TEST_F(WindowAuditTest, AFailedSwitchIsRecordedAsFailed) {
  ReadStatusThenForget();
  ConnectTo("127.0.0.1", std::to_string(test::UnusedLoopbackPort()));
  form_->Click(form_->SwitchButton(1));
  const std::vector<Json> records = Records(File());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0]["outcome"].get<std::string>().starts_with("failed: "))
      << records[0]["outcome"];
}

}  // namespace
}  // namespace zvk
