/*
 * Runs the command line in-process against a simulator that lives as long as the fixture, with the
 * password passed in an environment variable of the whole process, which the destructor removes so
 * that it does not reach later tests.
 */
#include "support/CliFixture.h"

#include <cstdlib>
#include <sstream>

#include "support/Environment.h"

namespace zvk::test {

CliFixture::CliFixture() : sim_({9, "admin", "secret", std::chrono::milliseconds(600)}) {
  sim_.Start();
  SetEnvironment("ZVK_PASSWORD", "secret");
  // Recording the pause and returning at once is what lets a reset with waits finish immediately.
  environment_.pause = [this](std::chrono::milliseconds d) { slept_.push_back(d); };
}

CliFixture::~CliFixture() { UnsetEnvironment("ZVK_PASSWORD"); }

Outcome CliFixture::Zvk(const std::vector<std::string>& arguments, const std::string& input) {
  std::istringstream in(input);
  std::ostringstream out, err;
  const int exit = RunCli(arguments, in, out, err, environment_);
  return {exit, out.str(), err.str()};
}

std::vector<std::string> CliFixture::At(const std::vector<std::string>& rest, int port) const {
  std::vector<std::string> arguments = {"--address", "127.0.0.1",
                                        "--port",    std::to_string(port ? port : sim_.Port()),
                                        "--user",    "admin"};
  arguments.insert(arguments.end(), rest.begin(), rest.end());
  return arguments;
}

}  // namespace zvk::test
