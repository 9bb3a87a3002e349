#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "SimServer.h"
#include "cli/Cli.h"

namespace zvk::test {

/// What one run of zvk gave.
struct Outcome {
  int exit;
  std::string out;
  std::string err;
};

/// zvk run in-process against the in-process simulator (model 9, user admin, password secret in
/// ZVK_PASSWORD); the pauses of a reset are recorded, not waited.
class CliFixture : public ::testing::Test {
 protected:
  CliFixture();
  ~CliFixture() override;

  /// Runs zvk with `arguments`, `input` as its standard input.
  Outcome Zvk(const std::vector<std::string>& arguments, const std::string& input = "");
  /// The options that point zvk at the simulator (or at `port`), then `rest`.
  std::vector<std::string> At(const std::vector<std::string>& rest, int port = 0) const;

  sim::SimServer sim_;
  std::vector<std::chrono::milliseconds> slept_;
  CliEnvironment environment_;
};

}  // namespace zvk::test
