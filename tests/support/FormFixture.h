#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SimServer.h"
#include "app/Main.h"
#include "link/CurlHttpClient.h"
#include "support/FakeUi.h"

namespace zvk::test {

/// The window with the fake screen, a real client and the in-process simulated controller, with
/// the connection fields already pointing at the simulator.
class FormFixture : public ::testing::Test {
 protected:
  explicit FormFixture(int model = 9, std::vector<std::string> arguments = {});

  /// Points the connection fields somewhere else (port as text).
  void ConnectTo(const std::string& address, const std::string& port);
  /// Path and query of every request the simulator received, in order.
  std::vector<std::string> Targets() const;
  /// The status read done, with the logs emptied, so a test sees only what follows.
  void ReadStatusThenForget();
  /// How many times the status page was asked for.
  int StatusReads() const;
  /// The status line texts since the fixture started, in order.
  const std::vector<std::string>& StatusTexts() const { return statusTexts_; }
  /// Captions of the eight switch buttons, joined by spaces.
  std::string SwitchCaptions();

  sim::SimServer sim_;
  CurlHttpClient http_;
  FakeUi ui_;
  std::unique_ptr<TForm1> form_;

 private:
  std::vector<std::string> statusTexts_;
};

}  // namespace zvk::test
