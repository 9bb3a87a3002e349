// zvkd's engine against the in-process simulator: probes within their time, sharing one read;
// commands switched in turn, a later one replacing one not yet sent; the audit record kept, or
// the refusal said, and a switch cut short by the daemon's end recorded as such.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "SimServer.h"
#include "serve/Engine.h"
#include "support/TempDir.h"

namespace zvk::serve {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The engine watching one simulated controller called "rack1", with what its hooks heard.
class EngineTest : public ::testing::Test {
 protected:
  EngineTest() : sim_(sim::SimConfig{.model = 9, .password = "secret"}) {
    sim_.Start();
    sim_.OnAnswered([this](const sim::LoggedRequest& request) {
      std::lock_guard lock(mutex_);
      answered_.push_back({request.received, Clock::now()});
    });
  }
  // The simulator stops before what its log callback fills goes: a request it answers while
  // the engine stops must find the fixture whole.
  ~EngineTest() override {
    engine_.reset();
    sim_.Stop();
  }

  Watched Rack(const std::string& commands = "") const {
    Watched w;
    w.name = "rack1";
    w.connection.name = "rack1";
    w.connection.address = ParseControllerAddress("127.0.0.1:" + std::to_string(sim_.Port()));
    w.connection.user = "admin";
    w.connection.password = "secret";
    w.connection.readTimeout = milliseconds(10000);
    w.commands = commands;
    return w;
  }

  void Start(std::chrono::milliseconds interval, const std::string& commands = "",
             const std::filesystem::path& audit = {}) {
    engine_ = std::make_unique<Engine>(
        Engine::Hooks{[this](const ControllerReading& r) {
                        std::lock_guard lock(mutex_);
                        readings_.push_back(r);
                      },
                      [this](const std::string& name, const std::string& sentence) {
                        std::lock_guard lock(mutex_);
                        said_.push_back(name + ": " + sentence);
                      },
                      {}},
        interval, "mqtt:test");
    engine_->Watch({{Rack(commands)}, audit});
  }

  // The reading the engine published last, once there is one that satisfies `ready`.
  ControllerReading WaitForReading(const std::function<bool(const ControllerReading&)>& ready) {
    for (int tries = 0; tries < 500; ++tries) {
      {
        std::lock_guard lock(mutex_);
        if (!readings_.empty() && ready(readings_.back())) return readings_.back();
      }
      std::this_thread::sleep_for(milliseconds(20));
    }
    std::string seen;
    for (const std::string& sentence : Said()) seen += sentence + "\n";
    for (const sim::LoggedRequest& r : sim_.Requests()) seen += r.target + "\n";
    ADD_FAILURE() << "no such reading came; said and requested:\n" << seen;
    return {};
  }

  std::future<ProbeAnswer> Probe(std::uint64_t id, milliseconds budget,
                                 const std::string& name = "rack1") {
    auto promise = std::make_shared<std::promise<ProbeAnswer>>();
    std::future<ProbeAnswer> answer = promise->get_future();
    engine_->Probe(id, name, Clock::now() + budget,
                   [promise](ProbeAnswer a) { promise->set_value(std::move(a)); });
    return answer;
  }

  // The most requests the controller was serving at one time, counting those not answered yet.
  int MostAtOnce() {
    std::vector<std::pair<Clock::time_point, int>> events;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [received, answered] : answered_) {
        events.push_back({received, +1});
        events.push_back({answered, -1});
      }
    }
    for (const sim::LoggedRequest& r : sim_.Requests()) {
      if (r.status == 0) events.push_back({r.received, +1});  // still hanging
    }
    std::sort(events.begin(), events.end());
    int now = 0;
    int most = 0;
    for (const auto& [time, change] : events) most = std::max(most, now += change);
    return most;
  }

  std::vector<std::string> OutletRequests() const {
    std::vector<std::string> targets;
    for (const sim::LoggedRequest& r : sim_.Requests()) {
      if (r.target.starts_with("/outlet")) targets.push_back(r.target);
    }
    return targets;
  }

  std::vector<std::string> Said() {
    std::lock_guard lock(mutex_);
    return said_;
  }

  sim::SimServer sim_;
  std::mutex mutex_;
  std::vector<std::pair<Clock::time_point, Clock::time_point>> answered_;
  std::vector<ControllerReading> readings_;
  std::vector<std::string> said_;
  std::unique_ptr<Engine> engine_;
};

// Three probes at once, with a scraper's time each, against a controller as slow as the case
// says: each is answered before its scraper gives up (it waits no longer than its time-out),
// up where the controller answered within the probe's time and down with the reason where it
// did not, and the controller serves one request at a time, whatever the number of probes.
TEST_F(EngineTest, ProbesShareOneReadAndAnswerWithinTheScrapersTime) {
  struct Case {
    const char* what;
    milliseconds latency;  // per request; -1 hangs
    milliseconds scrape;   // the scraper's time-out
    bool up;
  };
  const Case cases[] = {
      {"quick", milliseconds(0), milliseconds(2000), true},
      {"slow but in time", milliseconds(300), milliseconds(3000), true},
      {"slower than the scrape", milliseconds(2500), milliseconds(2000), false},
      {"hung", milliseconds(-1), milliseconds(2000), false},
  };
  std::uint64_t id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim_.SetHang(c.latency < milliseconds(0));
    sim_.SetLatency(std::max(c.latency, milliseconds(0)));
    sim_.ClearRequests();
    {
      std::lock_guard lock(mutex_);
      answered_.clear();
    }
    Start(std::chrono::hours(1));  // the first poll now, the next not within the test
    std::vector<std::future<ProbeAnswer>> answers;
    const milliseconds budget = c.scrape - milliseconds(500);  // as zvkd takes from the header
    for (int i = 0; i < 3; ++i) answers.push_back(Probe(++id, budget));
    for (auto& answer : answers) {
      ASSERT_EQ(answer.wait_for(c.scrape), std::future_status::ready) << "the scraper gave up";
      const ProbeAnswer a = answer.get();
      EXPECT_EQ(a.status, 200);
      EXPECT_NE(a.text.find(std::string("zvk_up{controller=\"rack1\"} ") + (c.up ? "1" : "0")),
                std::string::npos)
          << a.text;
      if (!c.up) {
        EXPECT_TRUE(a.text.starts_with("# rack1 did not answer within")) << a.text;
      }
    }
    EXPECT_EQ(MostAtOnce(), 1);
    sim_.SetHang(false);  // lets the engine's read end, so that it stops at once
    engine_.reset();
  }
}

TEST_F(EngineTest, AProbeOfAControllerNotWatchedIsAnswered404) {
  Start(std::chrono::hours(1));
  auto answer = Probe(1, milliseconds(5000), "rack9");
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  const ProbeAnswer a = answer.get();
  EXPECT_EQ(a.status, 404);
  EXPECT_EQ(a.text, "No controller is called \"rack9\" in the file.\n");
}

// While one command is being carried out, a later command for the same outlet replaces the
// one still waiting: "on" never reaches the controller, the last word "off" is what counts (and
// finds the outlet off already).
TEST_F(EngineTest, ALaterCommandForAnOutletReplacesOneNotYetSent) {
  test::TempDir dir;
  Start(std::chrono::hours(1), "1-8", dir.Path() / "audit.jsonl");
  WaitForReading([](const ControllerReading& r) { return r.up; });
  sim_.SetLatency(milliseconds(200));
  engine_->Switch("rack1", "3", OutletAction::Off);
  for (int tries = 0; tries < 250 && OutletRequests().empty(); ++tries) {
    std::this_thread::sleep_for(milliseconds(10));  // until the first is under way
  }
  engine_->Switch("rack1", "3", OutletAction::On);
  engine_->Switch("rack1", "3", OutletAction::Off);
  const ControllerReading last = WaitForReading([](const ControllerReading& r) {
    const auto off = r.switches.find({"off", "ok"});
    return off != r.switches.end() && off->second == 2;
  });
  EXPECT_EQ(OutletRequests(), std::vector<std::string>{"/outlet?3=OFF"});
  EXPECT_FALSE(last.outlets[2].on);
  EXPECT_EQ(last.switches.at({"on", "ok"}), 0u);
  std::ifstream audit(dir.Path() / "audit.jsonl");
  std::string line;
  int records = 0;
  while (std::getline(audit, line)) {
    ++records;
    EXPECT_NE(line.find("\"action\":\"off\""), std::string::npos) << line;
  }
  EXPECT_EQ(records, 2);
}

// An audit file that cannot take the record refuses the command before anything is switched;
// one that can keeps the record of a switch the daemon's end cut short, as interrupted.
TEST_F(EngineTest, AuditRecordsAreKeptFirstAndASwitchCutShortIsRecorded) {
  test::TempDir dir;
  Start(std::chrono::hours(1), "1-8", dir.Path());  // a folder cannot take records
  WaitForReading([](const ControllerReading& r) { return r.up; });
  engine_->Switch("rack1", "2", OutletAction::Off);
  WaitForReading([](const ControllerReading& r) { return r.switches.at({"off", "refused"}) == 1; });
  EXPECT_TRUE(OutletRequests().empty());
  ASSERT_EQ(Said().size(), 1u);
  EXPECT_TRUE(Said()[0].ends_with("Nothing was switched.")) << Said()[0];
  engine_.reset();

  readings_.clear();
  const auto file = dir.Path() / "audit.jsonl";
  Start(std::chrono::hours(1), "1-8", file);
  WaitForReading([](const ControllerReading& r) { return r.up; });
  sim_.SetHang(true);  // the switch waits for the controller until the daemon ends
  engine_->Switch("rack1", "2", OutletAction::Off);
  for (int tries = 0; tries < 250 && sim_.Requests().back().status != 0; ++tries) {
    std::this_thread::sleep_for(milliseconds(20));
  }
  std::this_thread::sleep_for(milliseconds(100));
  engine_.reset();
  sim_.SetHang(false);
  std::ifstream audit(file);
  std::string record;
  ASSERT_TRUE(std::getline(audit, record)) << "no record of the switch cut short";
  EXPECT_NE(record.find("\"outcome\":\"interrupted"), std::string::npos) << record;
}

}  // namespace
}  // namespace zvk::serve
