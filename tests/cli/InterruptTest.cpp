// zvk and fence_zvk interrupted with real signals at chosen moments, against simulators in this
// process: what they leave switched, and what they say.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "SimServer.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace zvk {
namespace {

using Json = nlohmann::json;
using std::chrono::milliseconds;

class InterruptTest : public ::testing::Test {
 protected:
  InterruptTest() {
    for (int i = 0; i < 2; ++i) {
      racks_.push_back(std::make_unique<sim::SimServer>(sim::SimConfig{9, "admin", "secret"}));
      racks_.back()->Start();
    }
    std::string text;
    for (int i = 0; i < 2; ++i) {
      text += "[controller.rack" + std::to_string(i + 1) + "]\naddress = \"127.0.0.1:" +
              std::to_string(racks_[static_cast<std::size_t>(i)]->Port()) +
              "\"\npassword_env = \"RACK_PW\"\n";
    }
    test::TempDir::Write(file_, text + "[group]\ndb1 = [\"rack1:3\", \"rack2:3\"]\n");
  }

  std::unique_ptr<test::ChildProcess> Zvk(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {ZVK_PATH, "--controllers", file_.string()});
    return std::make_unique<test::ChildProcess>(
        arguments, std::map<std::string, std::string>{{"RACK_PW", "secret"},
                                                      {"HOME", dir_.Path().string()},
                                                      {"XDG_CONFIG_HOME", dir_.Path().string()}});
  }
  // Waits until every simulator has answered a request for `target` (at most 10 s).
  bool AllAnswered(const std::string& target) {
    for (int tries = 0; tries < 1000; ++tries) {
      bool all = true;
      for (const auto& rack : racks_) {
        bool seen = false;
        for (const auto& r : rack->Requests()) seen = seen || (r.target == target && r.status);
        all = all && seen;
      }
      if (all) return true;
      std::this_thread::sleep_for(milliseconds(10));
    }
    return false;
  }
  static bool On(sim::SimServer& rack, int outlet) {
    return rack.Controller().State().outlets[static_cast<std::size_t>(outlet - 1)].on;
  }

  test::TempDir dir_;
  std::filesystem::path file_ = dir_.Path() / "controllers.toml";
  std::vector<std::unique_ptr<sim::SimServer>> racks_;
};

// Ctrl-C in the pause of a cycle across controllers: the pause is skipped, every member comes
// back on, and the one JSON document says so.
TEST_F(InterruptTest, ACycleInterruptedInItsOffHalfSwitchesEveryMemberBackOn) {
  const auto zvk = Zvk({"--json", "cycle", "db1", "--cycle-pause", "30"});
  ASSERT_TRUE(AllAnswered("/outlet?3=OFF"));
  for (auto& rack : racks_) ASSERT_FALSE(On(*rack, 3));
  std::this_thread::sleep_for(milliseconds(800));  // read back off: into the pause
  zvk->Signal(SIGINT);
  EXPECT_EQ(zvk->Wait(milliseconds(20000)), 1) << zvk->Err();
  const Json document = Json::parse(zvk->Out());
  EXPECT_EQ(document["error"]["kind"], "interrupted");
  EXPECT_EQ(document["error"]["message"],
            "Interrupted by SIGINT during the cycle: the rest of it was skipped and every member "
            "switched back on.");
  ASSERT_EQ(document["results"].size(), 2u);
  for (auto& rack : racks_) EXPECT_TRUE(On(*rack, 3));
}

// A second Ctrl-C stops at once and says what may be off.
TEST_F(InterruptTest, ASecondInterruptionStopsAtOnceAndSaysWhatMayBeOff) {
  const auto zvk = Zvk({"cycle", "db1", "--cycle-pause", "30"});
  ASSERT_TRUE(AllAnswered("/outlet?3=OFF"));
  std::this_thread::sleep_for(milliseconds(800));
  for (auto& rack : racks_) rack->SetHang(true);  // the way back on never ends
  zvk->Signal(SIGINT);
  for (int tries = 0; tries < 500 && racks_[0]->Requests().back().target != "/outlet?3=ON";
       ++tries) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  zvk->Signal(SIGINT);
  EXPECT_EQ(zvk->Wait(milliseconds(10000)), 1) << zvk->Err();
  for (auto& rack : racks_) rack->SetHang(false);
  EXPECT_NE(zvk->Err().find("zvk: Interrupted twice: stopped at once; these may be off: rack1 "
                            "Outlet 3, rack2 Outlet 3."),
            std::string::npos)
      << zvk->Err();
}

// One controller: the switch was sent, and the interruption during its read-back says so.
TEST_F(InterruptTest, AnInterruptedReadBackSaysTheSwitchWasSent) {
  racks_[0]->Controller().Modify([](sim::SimState& s) { s.ignoresSwitching = true; });
  const auto zvk = Zvk({"--json", "-c", "rack1", "off", "3", "--wait", "30"});
  for (int tries = 0; tries < 1000; ++tries) {
    bool sent = false;
    for (const auto& r : racks_[0]->Requests()) sent = sent || r.target == "/outlet?3=OFF";
    if (sent) break;
    std::this_thread::sleep_for(milliseconds(10));
  }
  zvk->Signal(SIGTERM);
  EXPECT_EQ(zvk->Wait(milliseconds(10000)), 1) << zvk->Err();
  const Json document = Json::parse(zvk->Out());
  EXPECT_EQ(document["error"]["kind"], "interrupted");
  EXPECT_EQ(document["results"][0]["error"]["message"],
            "Interrupted by SIGTERM before the outlets were read back; the switch was sent.");
}

// The fencing daemon's SIGTERM in the off half of a reboot: the outlet comes back on first.
TEST_F(InterruptTest, AFenceRebootInterruptedSwitchesBackOnFirst) {
  test::ChildProcess reboot(
      {FENCE_ZVK_PATH}, {},
      "action=reboot\nport=3\nipaddr=127.0.0.1\nipport=" + std::to_string(racks_[1]->Port()) +
          "\nlogin=admin\npasswd=secret\nstonith_status_sleep=3\n");
  for (int tries = 0; tries < 1000; ++tries) {
    bool sent = false;
    for (const auto& r : racks_[1]->Requests()) sent = sent || r.target == "/outlet?3=OFF";
    if (sent) break;
    std::this_thread::sleep_for(milliseconds(10));
  }
  ASSERT_FALSE(On(*racks_[1], 3));
  reboot.Signal(SIGTERM);
  EXPECT_EQ(reboot.Wait(milliseconds(10000)), 1);
  EXPECT_EQ(reboot.Err(),
            "Failed: Interrupted by SIGTERM during the reboot: the outlets were switched back "
            "on.\n");
  EXPECT_TRUE(On(*racks_[1], 3));
}

}  // namespace
}  // namespace zvk
