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
#include <sys/resource.h>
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
  // A bad line is reported without stopping the loop, so the later lines are still parsed and the
  // caller's count can still be compared. A final line cut off before its newline is returned by
  // getline too, and then fails to parse.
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
  // Milliseconds since 1970: 1797499800 seconds is 20804 days and 34200 seconds, which gives 17
  // December 2026 at 09:30:00, with 123 left as the fraction.
  r.time = std::chrono::system_clock::time_point(std::chrono::milliseconds(1797499800123));
  r.program = "zvk";
  r.user = "alice";
  // Each of these would break a naive line: the quotes and the backslash need escaping, the
  // newline would split the record in two, and the byte 0xFF is not valid UTF-8.
  r.controller = "rack \"1\"\\\nx\xff";  // what a controller's name may hold
  r.outlets = {3, 4};
  r.action = "off";
  r.outcome = "ok";
  const std::string line = AuditLine(r);
  // The first newline must also be the last character, which proves that the one inside the
  // controller's name was escaped.
  ASSERT_EQ(line.find('\n'), line.size() - 1);
  // The ordered variant keeps the keys as they stand in the text; plain Json sorts them, which
  // would hide a wrong order.
  const auto json = nlohmann::ordered_json::parse(line);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"time", "program", "user", "controller", "outlets",
                                            "action", "outcome"}));
  EXPECT_EQ(json["time"], "2026-12-17T09:30:00.123Z");
  // Quotes, backslash and newline come back unchanged, while the invalid byte has become U+FFFD,
  // the three bytes EF BF BD.
  EXPECT_EQ(json["controller"], "rack \"1\"\\\nx\xef\xbf\xbd");
  EXPECT_EQ(json["outlets"], Json::array({3, 4}));
}

TEST(AuditTrailTest, TheOptionWinsOverTheFileAndTheFileOverTheEnvironment) {
  test::SetEnvironment("ZVK_AUDIT_LOG", "/from/environment");
  EXPECT_EQ(ChosenAuditFile("/from/option", "/from/file"), "/from/option");
  EXPECT_EQ(ChosenAuditFile("", "/from/file"), "/from/file");
  EXPECT_EQ(ChosenAuditFile("", ""), "/from/environment");
  // Removed again because the environment belongs to the whole test process, and a path left here
  // would reach later tests.
  test::UnsetEnvironment("ZVK_AUDIT_LOG");
  EXPECT_EQ(ChosenAuditFile("", ""), "");
}

TEST(AuditTrailTest, AFileThatCannotTakeTheRecordIsSaid) {
  test::TempDir dir;
  const AuditTrail trail("zvk", dir.Path());  // a folder, not a file
  try {
    trail.Record({});
    // Reached only if Record returns instead of throwing, so a trail that swallowed the failure
    // cannot pass.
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
  // 4 writers of 300 records each must leave 1200 whole lines.
  constexpr int kWriters = 4, kEach = 300;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Built after the fork, so each process has its own trail rather than one inherited from the
      // parent.
      const AuditTrail trail("zvk", file);
      AuditRecord r;
      // Each writer fills its records with its own letter, and the length gives overlapping writes
      // room to cut into one another.
      r.controller = std::string(2000, static_cast<char>('a' + w));  // longer than a pipe's atom
      for (int i = 0; i < kEach; ++i) trail.Record(r);
      // Leaves without unwinding or exit handlers: the child must neither return to the loop and
      // fork again nor remove the folder that the parent still needs.
      _exit(0);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    // Zero also rules out an exception that escaped Record, which would have ended the child by a
    // signal.
    EXPECT_EQ(status, 0);
  }
  const std::vector<Json> records = Records(file);
  EXPECT_EQ(records.size(), static_cast<std::size_t>(kWriters * kEach));
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  // The mask drops the file type bits; what remains must give the owner alone read and write
  // access.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}
#endif

class CliAuditTest : public test::CliFixture {
 protected:
  test::TempDir dir_;
  // Built from dir_, so it must stay declared after it: members are initialised in the order of
  // their declaration.
  fs::path file_ = dir_.Path() / "audit.jsonl";
};

// Four commands leave two records. Reading the status and a dry run switch nothing and are not
// recorded, while the attempt at a port without a listener is, because it tried to switch.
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
  // A controller given by address has no name from a file, so the record holds its URL.
  EXPECT_EQ(records[0]["controller"], "http://127.0.0.1:" + std::to_string(sim_.Port()));
  EXPECT_EQ(records[0]["outlets"], Json::array({3}));
  EXPECT_EQ(records[0]["action"], "off");
  EXPECT_EQ(records[0]["outcome"], "ok");
  EXPECT_EQ(records[1]["action"], "on");
  EXPECT_TRUE(records[1]["outcome"].get<std::string>().starts_with("network: "))
      << records[1]["outcome"];
  // "secret" is the simulator's password; it must not reach the file in any field, the error text
  // included.
  EXPECT_EQ(test::TempDir::Read(file_).find("secret"), std::string::npos);
}

#ifndef _WIN32
// An audit file that cannot take the record refuses the command before anything is sent: one
// that cannot be opened, a FIFO (which would hold the program after switching), a symbolic link
// (whose target would get the line), one in a folder that others may change.
TEST_F(CliAuditTest, AFileThatCannotTakeTheRecordRefusesBeforeAnythingIsSwitched) {
  const fs::path target = dir_.Path() / "elsewhere";
  // Created empty, so that any text found in it at the end must have come through the link.
  test::TempDir::Write(target, "");
  fs::create_symlink(target, dir_.Path() / "link");
  ASSERT_EQ(mkfifo((dir_.Path() / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir_.Path() / "open");
  fs::permissions(dir_.Path() / "open", fs::perms::all);
  const struct {
    fs::path file;
    const char* why;
  } cases[] = {
      {dir_.Path(), "cannot take the record: it is a folder, not a regular file"},
      {dir_.Path() / "fifo", "cannot take the record: it is a FIFO, not a regular file"},
      {dir_.Path() / "link",
       "cannot take the record: it is a symbolic link, which is not followed"},
      {dir_.Path() / "open" / "audit.jsonl", "can be changed by others (mode 0777)"},
  };
  for (const auto& c : cases) {
    // Each case is judged by its own requests alone.
    sim_.ClearRequests();
    const test::Outcome outcome = Zvk(At({"--audit-log", c.file.string(), "on", "5"}));
    EXPECT_EQ(outcome.exit, 3) << c.file;
    EXPECT_NE(outcome.err.find(c.why), std::string::npos) << c.file << ": " << outcome.err;
    EXPECT_NE(outcome.err.find("nothing was changed"), std::string::npos) << outcome.err;
    // Only switching is forbidden here; a request for any other target would pass.
    for (const auto& request : sim_.Requests()) {
      EXPECT_EQ(request.target.find("/outlet?"), std::string::npos) << c.file << " switched";
    }
  }
  EXPECT_EQ(test::TempDir::Read(target), "") << "a link's target got a line";
}

// A record that cannot be written after the switch says exactly what was switched and that its
// record is missing; past the file-size limit that is EFBIG, said like any other write error.
TEST(AuditTrailTest, ARecordLostAfterTheSwitchSaysWhatWasDone) {
  test::TempDir dir;
  const fs::path file = dir.Path() / "audit.jsonl";
  int pipe_[2];
  ASSERT_EQ(pipe(pipe_), 0);
  // The size limit holds for a whole process, so it is set in a child and cannot disturb the other
  // tests.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Ten bytes let the file be opened but are too few for any record. Passing the limit raises
    // SIGXFSZ, which ends a process by default, so the child's normal exit also shows that the
    // signal did not kill it.
    const rlimit limit{10, 10};
    setrlimit(RLIMIT_FSIZE, &limit);
    const AuditTrail trail("zvk", file);
    // Opening succeeds before the switch; the failure must come later, when the record itself is
    // written.
    trail.Open();
    AuditRecord r;
    r.controller = "rack1";
    r.outlets = {3};
    r.action = "off";
    r.outcome = "ok";
    std::ostringstream err;
    const std::string said = KeepRecord(trail, r, err, "zvk: ");
    [[maybe_unused]] const auto written = write(pipe_[1], err.str().data(), err.str().size());
    // The text returned by KeepRecord is non-empty when the record was lost, so 0 here means the
    // loss was noticed.
    _exit(said.empty() ? 1 : 0);
  }
  // The parent's copy of the write end has to go first; otherwise a child that died without
  // writing would leave the read below waiting for ever.
  close(pipe_[1]);
  // Zero-filled and read one byte short of its size, so the text is terminated however much
  // arrives.
  char text[1024] = {};
  const auto got = read(pipe_[0], text, sizeof text - 1);
  close(pipe_[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child died: " << status;
  EXPECT_GT(got, 0);
  EXPECT_EQ(std::string(text),
            "zvk: Outlet 3 of rack1 was switched off, but its audit record is missing: The audit "
            "record could not be written to " +
                file.string() + ": file too large.\n");
}
#endif

// The window names no password and no settings file: ZVK_AUDIT_LOG is how it is asked.
struct AuditFileInEnvironment {
  explicit AuditFileInEnvironment(const fs::path& file) {
    test::SetEnvironment("ZVK_AUDIT_LOG", file.string());
  }
  ~AuditFileInEnvironment() { test::UnsetEnvironment("ZVK_AUDIT_LOG"); }
};

// Bases are built in this order and destroyed in reverse: the folder exists before the variable
// names a file in it, and the variable is set before the form is built. Moving FormFixture forward
// would build the form without its audit file.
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
  // All Off is one action and one record listing the eight outlets, not eight records. The
  // script's record carries its starting line, 002.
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
  // The address changes after the status was read, so the button still has a state to switch from
  // while its command goes to a port where nobody listens.
  ConnectTo("127.0.0.1", std::to_string(test::UnusedLoopbackPort()));
  form_->Click(form_->SwitchButton(1));
  const std::vector<Json> records = Records(File());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0]["outcome"].get<std::string>().starts_with("failed: "))
      << records[0]["outcome"];
}

// Where the audit file cannot take the record, the window sends nothing and says why.
class WindowAuditRefusalTest : private test::TempDir,
                               private AuditFileInEnvironment,
                               public test::FormFixture {
 protected:
  // The variable names the folder itself, which cannot take a line. The administrative switch is
  // given because the test also clicks Reset Names.
  WindowAuditRefusalTest() : AuditFileInEnvironment(Path()), FormFixture(9, {"-ZQN"}) {}
};

TEST_F(WindowAuditRefusalTest, NothingIsSentWhenTheRecordCannotBeKept) {
  ReadStatusThenForget();
  form_->Click(form_->SwitchButton(3));
  form_->Click(form_->BtnResetNames);
  ASSERT_EQ(ui_.dialogs.size(), 2u);
  EXPECT_NE(ui_.dialogs[0].find("cannot take the record"), std::string::npos) << ui_.dialogs[0];
  EXPECT_TRUE(ui_.dialogs[0].ends_with(" - Switch Outlet")) << ui_.dialogs[0];
  EXPECT_NE(ui_.dialogs[1].find("nothing was changed"), std::string::npos) << ui_.dialogs[1];
  // Two checks, because a switch shows as an /outlet? target while a reset would not; forbidding
  // POST covers the second click.
  for (const auto& request : sim_.Requests()) {
    EXPECT_EQ(request.target.find("/outlet?"), std::string::npos) << request.target;
    EXPECT_NE(request.method, "POST") << request.target;
  }
}

}  // namespace
}  // namespace zvk
