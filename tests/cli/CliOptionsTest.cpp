// Options where people type them, the address forms, outlets by name, and where the password
// comes from.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <nlohmann/json.hpp>
#include <thread>

#include "cli/Terminal.h"
#include "link/ControllerUrl.h"
#include "support/CliFixture.h"
#include "support/Environment.h"
#include "support/RawListener.h"
#include "support/TempDir.h"
#ifndef _WIN32
#include "support/TestCertificates.h"
#endif

namespace zvk {
namespace {

using test::Outcome;

// Adds a view of the simulator's log that leaves out page reads, so tests can compare just the
// switching commands.
class CliOptionsTest : public test::CliFixture {
 protected:
  // Returns the targets in the order they arrived, over all runs of the test so far. The prefix
  // has no question mark, so it also matches links such as /outletoff?2.
  std::vector<std::string> Outlets() const {
    std::vector<std::string> commands;
    for (const auto& request : sim_.Requests()) {
      if (request.target.starts_with("/outlet")) commands.push_back(request.target);
    }
    return commands;
  }
};

TEST_F(CliOptionsTest, VersionAndHelpNeedNoController) {
  const Outcome version = Zvk({"--version"});
  EXPECT_EQ(version.exit, 0);
  // Only the start is compared, so the rest of the version number may change freely.
  EXPECT_TRUE(version.out.starts_with("zvk 0.")) << version.out;
  const Outcome help = Zvk({"--help"});
  EXPECT_EQ(help.exit, 0);
  EXPECT_NE(help.out.find("Exit status: 0 done"), std::string::npos);
  EXPECT_NE(help.out.find("3 refused"), std::string::npos);
  // What each option takes, and every command's own options: the man page is made from this.
  for (const char* shown : {"--port PORT", "--timeout SECONDS", "--parallel N", "--wait SECONDS",
                            "--no-wait", "--dry-run", "--yes", "--cycle-pause SECONDS"}) {
    EXPECT_NE(help.out.find(shown), std::string::npos) << shown;
  }
  // No option may show the bare word TEXT for its value; the names looked for above, such as PORT,
  // say what is wanted.
  EXPECT_EQ(help.out.find(" TEXT"), std::string::npos) << help.out;
  EXPECT_TRUE(sim_.Requests().empty());
}

TEST_F(CliOptionsTest, UsageMistakesAreSentences) {
  // The messages are compared whole, so rewording one in zvk means changing it here. Zero and
  // 0.0001 seconds get different sentences: the first is no time at all, the second is 0.1 ms and
  // below the smallest step of 1 ms.
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"stauts"},
       "unknown command 'stauts'; the commands are status, on, off, toggle, cycle, script, reset, "
       "controllers, login, logout."},
      {{},
       "Say what to do; the commands are status, on, off, toggle, cycle, script, reset, "
       "controllers, login, logout."},
      {At({"--timeout", "0", "status"}), "--timeout must be more than 0 seconds."},
      {At({"--timeout", "0.0001", "status"}), "--timeout must be at least 0.001 seconds (1 ms)."},
      {At({"status", "--timeout", "soon"}),
       "--timeout takes a number of seconds, such as 15; \"soon\" is none."},
      {At({"off", "1", "--wait", "-1"}), "--wait must be 0 seconds or more."},
      {{"--address", "127.0.0.1", "--port", "99999", "status"},
       "--port: \"99999\" is not a port: use 1 to 65535."},
      {{"--address", "127.0.0.1", "--port", "-5", "status"},
       "--port: \"-5\" is not a port: use 1 to 65535."},
      {{"--address", "127.0.0.1:8080", "--port", "81", "status"},
       "The address names port 8080 and --port 81: give the port once."},
      {{"--address", "ftp://127.0.0.1", "status"},
       "\"ftp://127.0.0.1\" is not a controller address: only http:// and https:// are spoken."},
      {At({"reset"}), "Say which reset: names or all."},
      {At({"status", "--frobnicate"}),
       "zvk has no option --frobnicate. Usage: zvk [OPTIONS] COMMAND [OUTLETS|LINE|NAME] "
       "[OPTIONS OF THE COMMAND]; zvk --help lists them."},
      {At({"--no-wait", "on", "3"}),
       "--no-wait is an option of on, off, toggle and cycle: write it after the command, as in "
       "\"zvk on ... --no-wait\". Usage: zvk [OPTIONS] COMMAND [OUTLETS|LINE|NAME] [OPTIONS OF THE "
       "COMMAND]; zvk --help lists them."},
      {At({"on"}),
       "Say which outlets to switch on: numbers, ranges, names or all, as in \"zvk on 1,3,5-7\". "
       "Usage: zvk [OPTIONS] COMMAND [OUTLETS|LINE|NAME] [OPTIONS OF THE COMMAND]; zvk --help "
       "lists them."},
      {At({"status", "extra"}), "'extra' is one argument too many."},
      {At({"--pin", "abc", "status"}),
       "--pin takes the controller's public key as sha256//BASE64."},
      {At({"--ca-file", "/nonexistent/ca.pem", "status"}),
       "--ca-file: there is no file /nonexistent/ca.pem."},
  };
  for (const auto& c : cases) {
    const Outcome run = Zvk(c.arguments);
    EXPECT_EQ(run.exit, 2) << c.message;
    // The expected text has one prefix and one line end, so anything printed besides the sentence
    // fails.
    EXPECT_EQ(run.err, "zvk: " + c.message + "\n");
  }
  // Many of these cases name the running simulator, yet none reached it: the arguments are checked
  // before any request.
  EXPECT_TRUE(sim_.Requests().empty());
}

TEST_F(CliOptionsTest, GlobalOptionsComeBeforeOrAfterTheCommand) {
  // Every option stands behind the command here, the global ones included.
  const Outcome after =
      Zvk({"status", "--json", "--address", "127.0.0.1", "--port", std::to_string(sim_.Port())});
  EXPECT_EQ(after.exit, 0) << after.err;
  EXPECT_EQ(nlohmann::json::parse(after.out)["type"], 9);
  // "ALL" in capitals works as well, and the port comes as part of the address this time.
  const Outcome all =
      Zvk({"off", "ALL", "--address", "127.0.0.1:" + std::to_string(sim_.Port()), "--no-wait"});
  EXPECT_EQ(all.exit, 0) << all.err;
  // One request with "a" for all the outlets, not one for each. The status run before it read
  // pages only, so it adds nothing to this list.
  EXPECT_EQ(Outlets(), std::vector<std::string>{"/outlet?a=OFF"});
}

TEST_F(CliOptionsTest, EveryAddressFormReachesTheController) {
  const std::string port = std::to_string(sim_.Port());
  // The scheme may be in capitals, and a slash may follow the port. The last form gives the port
  // twice, which is accepted because both agree; 8080 with --port 81 is refused as a usage
  // mistake.
  const std::vector<std::string> forms[] = {
      {"--address", "127.0.0.1:" + port},
      {"--address", "http://127.0.0.1:" + port},
      {"--address", "HTTP://127.0.0.1:" + port + "/"},
      {"--address", "http://127.0.0.1", "--port", port},
      {"--address", "127.0.0.1:" + port, "--port", port},
  };
  // Taken by value, because the command is appended to each list.
  for (std::vector<std::string> arguments : forms) {
    arguments.push_back("status");
    const Outcome run = Zvk(arguments);
    EXPECT_EQ(run.exit, 0) << arguments[1] << ": " << run.err;
  }

  sim::SimServer v6({9, "admin", "secret"});
  try {
    // Start() throws where the machine has no IPv6 loopback. The IPv4 forms have been checked by
    // then, so skipping loses only the part below.
    v6.Start("::1");
  } catch (const std::runtime_error&) {
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  // The brackets keep the colons of the IPv6 address apart from the one before the port.
  const Outcome run = Zvk({"--address", "[::1]:" + std::to_string(v6.Port()), "status"});
  EXPECT_EQ(run.exit, 0) << run.err;
  // A status run reads two pages, /index.htm and /support.htm.
  EXPECT_EQ(v6.Requests().size(), 2u);
}

TEST_F(CliOptionsTest, OutletsGoByTheirNamesToo) {
  // Names match without regard to case: "camera" finds "Camera" and "Desk Lamp" finds "Desk lamp".
  // The comma separates names, while a space belongs to the name.
  const Outcome on = Zvk(At({"on", "camera,Desk Lamp", "--no-wait"}));
  EXPECT_EQ(on.exit, 0) << on.err;
  EXPECT_EQ(Outlets(), (std::vector<std::string>{"/outlet?5=ON", "/outlet?6=ON"}));

  // "lamp" is part of "Desk lamp", but only whole names count. The names have to be read from the
  // controller first, and the mistake still ends with the usage status 2.
  const Outcome unknown = Zvk(At({"off", "lamp"}));
  EXPECT_EQ(unknown.exit, 2);
  EXPECT_EQ(unknown.err,
            "zvk: No outlet is called \"lamp\"; the outlets are 1 \"Web server\", 2 \"Router\", "
            "3 \"Switch\", 4 \"NAS\", 5 \"Camera\", 6 \"Desk lamp\", 7 \"Fan\", 8 \"Spare\".\n");
  // The log still holds the two requests of the first run, so 2 means that this run added none.
  EXPECT_EQ(Outlets().size(), 2u) << "nothing more was sent";
}

#ifndef _WIN32  // file modes, a pseudo-terminal, and TLS served by OpenSSL
TEST_F(CliOptionsTest, APasswordFileMustBeTheOwnersAlone) {
  // Leaves the file as the source of the password.
  test::UnsetEnvironment("ZVK_PASSWORD");
  test::TempDir dir;
  const auto file = dir.Path() / "password";
  // The second line must be ignored: were it taken into the password, the last run of this test
  // would be refused.
  test::TempDir::Write(file, "secret\nnot this line\n");
  // Set explicitly, so that the umask of whoever runs the tests plays no part. Mode 0644 lets
  // group and others read.
  chmod(file.c_str(), 0644);
  const Outcome open = Zvk(At({"--password-file", file.string(), "status"}));
  EXPECT_EQ(open.exit, 2);
  EXPECT_EQ(open.err, "zvk: The password file " + file.string() +
                          " can be read by others (mode 0644); make it readable by its owner "
                          "only (chmod 600).\n");
  // Same file, same content: the mode alone decides between exit status 2 and 0.
  chmod(file.c_str(), 0600);
  EXPECT_EQ(Zvk(At({"--password-file", file.string(), "status"})).exit, 0);
}

// A password line is a line: one without an end (/dev/zero, an endless pipe, a huge file) is
// refused, not read into memory whole.
TEST_F(CliOptionsTest, APasswordLineWithoutAnEndIsRefused) {
  test::UnsetEnvironment("ZVK_PASSWORD");
  // Longer than the 4096 bytes allowed, and without a line end.
  const std::string endless(5000, 'x');
  const Outcome piped = Zvk(At({"--password-stdin", "status"}), endless);
  EXPECT_EQ(piped.exit, 2);
  EXPECT_EQ(piped.err,
            "zvk: The first line of standard input is longer than 4096 bytes: no password is "
            "that long.\n");
  const test::TempDir dir;
  const auto file = dir.Path() / "password";
  // Here the line does end, but after 5000 bytes, so the limit holds for finished lines too.
  test::TempDir::Write(file, endless + "\n");
  chmod(file.c_str(), 0600);
  const Outcome fromFile = Zvk(At({"--password-file", file.string(), "status"}));
  EXPECT_EQ(fromFile.exit, 2);
  EXPECT_NE(fromFile.err.find("is longer than 4096 bytes"), std::string::npos) << fromFile.err;
  EXPECT_TRUE(sim_.Requests().empty());
}

// The password asked for on a pseudo-terminal: the prompt shows, the password does not.
TEST_F(CliOptionsTest, WithoutAPasswordATerminalIsAskedWithoutEcho) {
  test::UnsetEnvironment("ZVK_PASSWORD");
  // The test reads and types on the master side; zvk has the slave side as its terminal.
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  TtyTerminal terminal(slave, slave);
  // environment_ keeps a pointer to this local object, so no zvk run may outlast the test body;
  // the join below sees to that.
  environment_.terminal = &terminal;
  // Both ways must end in the same prompt: no password option at all, and --password-stdin when
  // there is a terminal to ask on.
  for (const bool fromStdin : {false, true}) {
    std::vector<std::string> arguments = At({"status"});
    if (fromStdin) arguments.push_back("--password-stdin");
    Outcome run{};
    // zvk blocks until the password is typed, so it runs on a thread of its own while this one
    // plays the user.
    std::thread zvk([&] { run = Zvk(arguments); });
    std::string shown;
    char buffer[256];
    // The prompt may arrive in pieces, so reading goes on until its closing colon and space. zvk
    // has to be asking before the password is typed.
    while (shown.find(": ") == std::string::npos) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      ASSERT_GT(n, 0);
      shown.append(buffer, static_cast<std::size_t>(n));
    }
    // Six letters and the newline that completes the line for the reader.
    ASSERT_EQ(write(master, "secret\n", 7), 7);
    // run is written by the other thread and may be looked at only after this.
    zvk.join();
    EXPECT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(shown, "Password for admin@127.0.0.1: ");
    // The echo flag belongs to the terminal, not to the reader, so it can be checked here after
    // zvk is done. Left off, it would leave the user's shell typing blind.
    termios after{};
    tcgetattr(slave, &after);
    EXPECT_NE(after.c_lflag & ECHO, 0u) << "echo is back on";
    const ssize_t more = read(master, buffer, sizeof buffer);  // the line end, never the password
    // read() returns -1 on failure; raised to 0, it gives an empty string instead of an enormous
    // length.
    EXPECT_EQ(
        std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(more, 0))).find("secret"),
        std::string::npos);
  }
  close(master);
  close(slave);
}

TEST_F(CliOptionsTest, HttpsControllersProveThemselves) {
  const test::TestCertificates certificates;
  // Given a certificate and a key, the simulator serves https; its model, user and password are
  // the ones used elsewhere in these tests.
  sim::SimServer secure({9, "admin", "secret", std::chrono::seconds(3),
                         certificates.certificate.string(), certificates.key.string()});
  secure.Start();
  const std::string where = "127.0.0.1 port " + std::to_string(secure.Port());
  const std::string address = "https://127.0.0.1:" + std::to_string(secure.Port());
  const std::string warning =
      "zvk: warning: --insecure: the controller's certificate is not "
      "checked, so anyone on the way could pose as it and read the "
      "password.\n";
  // One server, five ways to judge it. Its authority is not known to the system, so without
  // options the check fails. Naming the authority or pinning the right key is enough by itself, a
  // wrong pin fails, and --insecure goes through with a warning.
  const struct {
    std::vector<std::string> options;
    int exit;
    std::string err;  // how standard error begins
  } cases[] = {
      {{"--ca-file", certificates.authority.string()}, 0, ""},
      {{}, 1, "zvk: The controller at " + where + " failed the certificate check: "},
      {{"--pin", certificates.pin}, 0, ""},
      {{"--pin", certificates.otherPin},
       1,
       "zvk: The controller at " + where + " does not have the pinned public key"},
      {{"--insecure"}, 0, warning},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {"--address", address, "status"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const Outcome run = Zvk(arguments);
    EXPECT_EQ(run.exit, c.exit) << run.err;
    // Only the beginning is compared, because the certificate message goes on with details after
    // its colon.
    EXPECT_TRUE(run.err.starts_with(c.err)) << run.err;
    if (c.exit == 0) {
      EXPECT_TRUE(run.out.starts_with("Lab Rack A: Larkspur Switch IV\n"));
    }
  }
}

#endif

// -v shows every request, and neither it nor any failure ever shows the password.
TEST_F(CliOptionsTest, VerboseShowsTheWireButNeverThePassword) {
  // Distinctive enough not to turn up in the output by chance. It is also the wrong password for
  // the simulator, so the runs against it end in 403.
  const std::string password = "Zebra-42-Secret";
  // Drops the six characters of "Basic " and keeps the encoded user and password, which would give
  // the password away just as the plain text does.
  const std::string basic = BasicAuthorization("admin", password).substr(6);
  test::SetEnvironment("ZVK_PASSWORD", password.c_str());
  const int closed = test::UnusedLoopbackPort();
  // Answers with bytes that are not an HTTP reply, to see what the message about a malformed
  // answer quotes.
  test::RawListener garbage({test::RawReply{"\x16\x03garbage"}});
  // Covers a refused login, a closed port and a malformed answer, with JSON output and with
  // commands that switch or start something, since each takes its own way to an error message.
  const std::vector<std::string> runs[] = {
      At({"-v", "status"}),           At({"--verbose", "on", "1"}),
      At({"-v", "status"}, closed),   At({"-v", "status"}, garbage.Port()),
      At({"-v", "--json", "status"}), At({"-v", "script", "2"})};
  for (const auto& arguments : runs) {
    const Outcome run = Zvk(arguments);
    for (const std::string& text : {run.out, run.err}) {
      EXPECT_EQ(text.find(password), std::string::npos) << text;
      EXPECT_EQ(text.find(basic), std::string::npos) << text;
      EXPECT_EQ(text.find("Authorization"), std::string::npos) << text;
    }
  }
  const Outcome refused = Zvk(At({"-v", "status"}));
  // rfind() with position 0 can match only at the very start, so the request line must be the
  // first thing on standard error.
  EXPECT_EQ(refused.err.rfind("zvk: GET http://127.0.0.1:" + std::to_string(sim_.Port()) +
                                  "/index.htm -> 403, failed: HTTP/1.1 403 Forbidden, ",
                              0),
            0u)
      << refused.err;

  // With the right password, both pages of a status run must be listed, each with its own result.
  test::SetEnvironment("ZVK_PASSWORD", "secret");
  const Outcome fine = Zvk(At({"-v", "status"}));
  EXPECT_NE(fine.err.find("/index.htm -> 200, "), std::string::npos) << fine.err;
  EXPECT_NE(fine.err.find("/support.htm -> 200, "), std::string::npos) << fine.err;
}

}  // namespace
}  // namespace zvk
