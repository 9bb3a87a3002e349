/*
 * Checks the rules that decide, probe by probe, whether a watched device's outlet is power cycled,
 * left alone or given up on. Judge takes the settings, the remembered state, the probe's error,
 * the circumstances and the time, and returns a verdict; after a Cycle verdict the caller reports
 * the outcome through CycleEnded, which settles whether a grace follows. WatchMemory carries
 * everything from one call to the next, and later tests send it through JSON and Carried as a
 * restart would. Time is passed in as a value, so hours go by without waiting.
 */
#include <gtest/gtest.h>

#include "watch/Watch.h"

namespace zvk::watch {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The expected verdict strings depend on these numbers: three failures to a cycle, six probes to a
// grace and two cycles to an hour. Changing one means working the strings out again.
WatchSettings Router() {
  WatchSettings w;
  w.name = "router";
  w.outlet = "rack1:3";
  w.probe = "tcp://127.0.0.1:22";
  w.every = seconds(10);
  w.failures = 3;
  w.grace = seconds(60);
  w.maxCycles = 2;
  w.per = std::chrono::hours(1);
  return w;
}

// Three failures cycle, six fall in the grace, three more cycle again, six in that grace, and
// three more give up: the limit of two cycles an hour.
constexpr const char* kUntilGivenUp =
    "FFF"
    "FFFFFF"
    "FFF"
    "FFFFFF"
    "FFF";
// With the first probe at 0 s, the cycles fall at 20 s and 110 s and the giving up at 200 s, all
// well inside the one-hour window.
constexpr const char* kGivesUp =
    "..C......"
    "..C......"
    "..G";

// One probe after another, ten seconds apart: "P" passes, "F" fails. What each decided.
struct Steps {
  WatchSettings watch = Router();
  WatchMemory memory;
  Circumstances circumstances;
  // A fixed start far from the clock's epoch keeps the verdicts independent of the real time.
  Clock::time_point now = Clock::time_point(std::chrono::hours(24 * 365 * 50));

  // Memory and time stay in the struct, so a second Run goes on where the first stopped. An empty
  // error means the probe passed; any letter but P counts as a failure.
  std::string Run(std::string_view probes) {
    std::string verdicts;
    for (const char probe : probes) {
      const Decision d = Judge(watch, memory, probe == 'P' ? "" : "refused", circumstances, now);
      verdicts += d.verdict == Verdict::Cycle ? 'C' : d.verdict == Verdict::GiveUp ? 'G' : '.';
      // The cycle ends between two probes. Decided at 20 s, it ends at 25 s, and 60 s of grace
      // from there last until 85 s: the probes at 30 to 80 s are covered, and the one at 90 s
      // counts again.
      if (d.verdict == Verdict::Cycle) CycleEnded(watch, memory, true, now + seconds(5));
      now += seconds(10);
    }
    return verdicts;
  }
};

TEST(WatchRulesTest, CyclesAfterTheFailuresThenWaitsOutItsGraceThenGivesUp) {
  struct Case {
    const char* what;
    const char* probes;
    const char* verdicts;
    WatchState state;
  };
  const Case cases[] = {
      {"a pass clears the count", "FFPFF", ".....", WatchState::Failing},
      {"three in a row cycle", "FFF", "..C", WatchState::Grace},
      {"failures in the grace do not count", "FFFFFFFF", "..C.....", WatchState::Grace},
      {"after the grace they count again",
       "FFF"
       "FFFFFF"
       "FFF",
       "..C"
       "......"
       "..C",
       WatchState::Grace},
      {"the limit gives up instead of a third cycle",
       "FFF"
       "FFFFFF"
       "FFF"
       "FFFFFF"
       "FFF",
       "..C"
       "......"
       "..C"
       "......"
       "..G",
       WatchState::GaveUp},
      {"given up, nothing more",
       "FFF"
       "FFFFFF"
       "FFF"
       "FFFFFF"
       "FFF"
       "FFFFFF",
       "..C"
       "......"
       "..C"
       "......"
       "..G"
       "......",
       WatchState::GaveUp},
      {"a pass in the grace ends it", "FFFP", "..C.", WatchState::Ok},
  };
  for (const Case& c : cases) {
    Steps steps;
    EXPECT_EQ(steps.Run(c.probes), c.verdicts) << c.what;
    EXPECT_EQ(steps.memory.state, c.state) << c.what;
  }
}

TEST(WatchRulesTest, ThePerWindowForgetsOldCyclesAndAPassEndsTheGivingUp) {
  Steps steps;
  ASSERT_EQ(steps.Run(kUntilGivenUp), kGivesUp);
  EXPECT_EQ(steps.memory.cyclesTotal, 2u);
  EXPECT_EQ(steps.Run("P"), ".");
  EXPECT_FALSE(steps.memory.gaveUp);
  // Within the hour the two cycles still count: the next outage gives up at once.
  EXPECT_EQ(steps.Run("FFF"), "..G");
  // The clock now stands at 3850 s and the third new failure comes at 3880 s, more than an hour
  // after the cycles at 20 s and 110 s. The pass sent first is needed to end the second giving up.
  steps.now += std::chrono::hours(1);
  EXPECT_EQ(steps.Run("P"
                      "FFF"),
            "...C")
      << "an hour later the old cycles are forgotten";
}

TEST(WatchRulesTest, EachHoldBackHoldsAndIsSaidOnce) {
  struct Case {
    const char* what;
    Circumstances circumstances;
    const char* says;
  };
  Circumstances dead;
  dead.controllerDown = "rack1";
  Circumstances off;
  off.outletOff = "outlet 3 of rack1";
  Circumstances locked;
  locked.outletLocked = "outlet 3 of rack1";
  Circumstances busy;
  busy.switching = "rack1";
  Circumstances outage;
  outage.failingWatches = 3;
  outage.allWatches = 4;
  const Case cases[] = {
      {"controller down", dead, "rack1 does not answer either"},
      {"outlet off", off, "outlet 3 of rack1 is off; someone chose that"},
      {"outlet locked", locked, "outlet 3 of rack1 is locked"},
      {"another switch", busy, "rack1 is switching for another command or watch"},
      {"many watches fail", outage, "3 of 4 watches fail at once"},
  };
  for (const Case& c : cases) {
    Steps steps;
    std::vector<std::string> said;
    for (int i = 0; i < 6; ++i) {
      // The case's circumstances go straight to Judge, while those in steps stay empty. That is
      // why the Run below sees the reason gone, and a single failure is enough: the count was kept
      // while held back.
      const Decision d = Judge(steps.watch, steps.memory, "refused", c.circumstances, steps.now);
      EXPECT_EQ(d.verdict, Verdict::Nothing) << c.what;
      if (!d.say.empty()) said.push_back(d.say);
      steps.now += seconds(10);
    }
    ASSERT_EQ(said.size(), 1u) << c.what;
    EXPECT_NE(said[0].find(c.says), std::string::npos) << said[0];
    EXPECT_EQ(steps.memory.state, WatchState::HeldBack) << c.what;
    EXPECT_EQ(steps.memory.cyclesTotal, 0u) << c.what;
    // Once the reason is gone, the device that is still down is cycled.
    EXPECT_EQ(steps.Run("F"), "C") << c.what;
  }
}

TEST(WatchRulesTest, HalfOfTheWatchesFailingIsNotAnOutageAndOneWatchAloneNeverIs) {
  struct Case {
    std::size_t failing, all;
    bool holds;
  };
  // More than half must fail, and more than one watch must exist: 3 of 5 holds because twice 3
  // exceeds 5, 2 of 4 does not, and 1 of 1 is exempt although all of them fail.
  for (const Case c : {Case{1, 1, false}, Case{1, 2, false}, Case{2, 2, true}, Case{2, 4, false},
                       Case{3, 4, true}, Case{3, 5, true}}) {
    Circumstances circumstances;
    circumstances.failingWatches = c.failing;
    circumstances.allWatches = c.all;
    EXPECT_EQ(!WhyHoldBack("w", circumstances).empty(), c.holds) << c.failing << " of " << c.all;
  }
}

TEST(WatchRulesTest, AFailedCycleGivesNoGraceAndTheNextFailureTriesAgainWithinTheLimit) {
  Steps steps;
  Decision d;
  // The time never moves in this test, so the verdicts come from the count of failures alone.
  for (int i = 0; i < 3; ++i) d = Judge(steps.watch, steps.memory, "x", {}, steps.now);
  ASSERT_EQ(d.verdict, Verdict::Cycle);
  CycleEnded(steps.watch, steps.memory, false, steps.now);
  EXPECT_EQ(steps.memory.state, WatchState::Failing);
  EXPECT_EQ(Judge(steps.watch, steps.memory, "x", {}, steps.now).verdict, Verdict::Cycle);
  // Failed cycles use up the limit too: this is the second of two, so the next failure gives up.
  CycleEnded(steps.watch, steps.memory, false, steps.now);
  EXPECT_EQ(Judge(steps.watch, steps.memory, "x", {}, steps.now).verdict, Verdict::GiveUp);
}

TEST(WatchRulesTest, AResetForgivesTheCyclesAndTheMemoryCrossesARestart) {
  Steps steps;
  // Carried compares these two with the settings. Steps leaves them unset, so they are filled in
  // here for the memory to be recognised as this watch's own.
  steps.memory.outlet = steps.watch.outlet;
  steps.memory.probe = steps.watch.probe;
  ASSERT_EQ(steps.Run(kUntilGivenUp), kGivesUp);

  const auto restored = ParseMemories(MemoriesJson({{"router", steps.memory}}));
  WatchMemory carried = Carried(steps.watch, restored.at("router"), steps.now);
  EXPECT_EQ(carried.state, WatchState::GaveUp);
  EXPECT_EQ(carried.cycles, steps.memory.cycles);
  EXPECT_EQ(carried.cyclesTotal, 2u);
  // The giving up was already announced before the restart, so the verdict is Nothing and not a
  // second GiveUp.
  EXPECT_EQ(Judge(steps.watch, carried, "x", {}, steps.now).verdict, Verdict::Nothing)
      << "a restart does not forgive a reboot loop";

  WatchSettings moved = steps.watch;
  moved.probe = "tcp://127.0.0.1:23";
  EXPECT_EQ(Carried(moved, restored.at("router"), steps.now).cyclesTotal, 0u)
      << "another device owes nothing";

  EXPECT_NE(Reset(steps.watch, carried).find("was reset after giving up"), std::string::npos);
  EXPECT_FALSE(carried.gaveUp);
  EXPECT_TRUE(carried.cycles.empty());
  int failures = 0;
  // Two failures may pass without a cycle and the third must bring one; the assertion also keeps
  // the loop from running forever if none comes.
  while (Judge(steps.watch, carried, "x", {}, steps.now).verdict != Verdict::Cycle) {
    ASSERT_LT(++failures, 3);
  }
}

TEST(WatchRulesTest, ACycleCutShortByAStopIsFinishedAfterTheRestart) {
  WatchMemory memory;
  // Stands for a memory saved after a Cycle verdict but before CycleEnded. Outlet and probe must
  // match the settings, or Carried would start afresh.
  memory.state = WatchState::Cycling;
  memory.outlet = Router().outlet;
  memory.probe = Router().probe;
  const auto restored = ParseMemories(MemoriesJson({{"router", memory}}));
  EXPECT_EQ(Carried(Router(), restored.at("router"), Clock::now()).state, WatchState::Cycling);
}

TEST(WatchRulesTest, ProbesAreReadOrRefusedWithASentence) {
  // A tcp probe becomes an http URL with connectOnly set, so the port is tried without asking for
  // a page.
  EXPECT_TRUE(ParseProbe("tcp://10.0.0.1:22").connectOnly);
  EXPECT_EQ(ParseProbe("tcp://10.0.0.1:22").url, "http://10.0.0.1:22/");
  EXPECT_EQ(ParseProbe("tcp://[::1]:22").url, "http://[::1]:22/");
  EXPECT_FALSE(ParseProbe("https://router.lan/health").connectOnly);
  for (const char* bad :
       {"tcp://10.0.0.1", "tcp://10.0.0.1:0", "tcp://10.0.0.1:99999", "tcp://:22", "tcp://h:22/x",
        "ping://10.0.0.1", "http://", "ftp://h/", "http://h/a b", "10.0.0.1:22"}) {
    EXPECT_THROW(ParseProbe(bad), std::invalid_argument) << bad;
  }
  // The loop above already requires this probe to throw; here only the sentence is checked, which
  // must name a form that is accepted.
  try {
    ParseProbe("ping://10.0.0.1");
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("tcp://"), std::string::npos) << e.what();
  }
  // Valid JSON with a number as its state and text that is no JSON at all end in the same
  // exception type, so a caller needs one handler for both.
  EXPECT_THROW(ParseMemories("{\"watches\": {\"r\": {\"state\": 1}}}"), std::invalid_argument);
  EXPECT_THROW(ParseMemories("not json"), std::invalid_argument);
}

}  // namespace
}  // namespace zvk::watch
