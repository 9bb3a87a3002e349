// Many controllers' requests on one loop: at once, each within its own time-outs, each on its own
// connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "http/HttpServer.h"
#include "link/AsyncLink.h"
#include "link/Loop.h"
#include "support/RawListener.h"

namespace zvk {
namespace {

using std::chrono::milliseconds;

// A controller that takes its time with every answer and counts how many it is working on.
class SlowController {
 public:
  // The handler keeps this and runs while the server answers, so the controller has to stay at one
  // address for as long as it serves.
  explicit SlowController(milliseconds delay)
      : server_(
            [this, delay](const http::Request& request) {
              const int now = ++underWay_;
              int seen = mostAtOnce_.load();
              // Raises the maximum without a lock. A failed exchange reloads seen, so with now at
              // 5, seen at 3 and another worker storing 6 first, seen becomes 6 and the loop ends
              // without lowering the record.
              while (now > seen && !mostAtOnce_.compare_exchange_weak(seen, now)) {
              }
              // The request stays counted while it sleeps, which is what lets overlapping requests
              // add up. The count drops before the reply is returned, so a request started after
              // this answer arrives is not counted together with it.
              std::this_thread::sleep_for(delay);
              --underWay_;
              return http::Reply{200, "text/html", {}, "page " + request.target};
            },
            http::ServerLimits{.workers = 128, .maxConnectionsPerClient = 256}) {
    // Port 0 lets the system choose a free port, which Url then asks the server for.
    server_.Start("127.0.0.1", 0);
  }

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server_.Port()) + path;
  }
  int MostAtOnce() const { return mostAtOnce_; }

 private:
  // Both counters are declared before server_, so they exist before its handler can run and are
  // destroyed after it.
  std::atomic<int> underWay_{0};
  std::atomic<int> mostAtOnce_{0};
  http::HttpServer server_;
};

// The outcome of one fetch: failure stays empty unless an HttpError ended the request, and then
// body stays empty.
struct Fetched {
  std::string body;
  std::string failure;
};

// The coroutine's frame holds its own url but just references to link and into, so both must
// outlive the task.
Task<void> FetchInto(AsyncLink& link, std::string url, Fetched& into) {
  try {
    into.body = co_await link.Get(std::move(url));
  } catch (const HttpError& e) {
    into.failure = e.what();
  }
}

// Each controller's link, and what it fetched.
struct Round {
  // Members are destroyed in reverse order, so the tasks go before the links and results they
  // refer to. The links sit behind pointers, so they stay put while this vector grows.
  std::vector<std::unique_ptr<AsyncLink>> links;
  std::vector<Fetched> fetched;
  std::vector<Task<void>> tasks;

  // fetched gets its full size before the first task is made, because each task keeps a reference
  // to its element and a growing vector would move them.
  Round(Loop& loop, const std::vector<std::string>& urls, milliseconds readTimeout)
      : fetched(urls.size()) {
    for (std::size_t i = 0; i < urls.size(); ++i) {
      links.push_back(std::make_unique<AsyncLink>(loop));
      links.back()->Settings().readTimeout = readTimeout;
      tasks.push_back(FetchInto(*links.back(), urls[i], fetched[i]));
    }
  }
};

TEST(LoopTest, ControllersAreAwaitedTogetherUpToTheLimitGiven) {
  // Each answer waits long enough for every request of its round to be under way, even where
  // starting the server's workers is slow (wine on a busy machine took over 150 ms for 40).
  struct Case {
    std::size_t atOnce;
    int expectedMost;
    milliseconds answerAfter;
  };
  // With 5 at once, 40 requests of 150 ms take about eight turns, or 1.2 s, well within the read
  // time-out of 10 s.
  for (const Case c : {Case{40, 40, milliseconds(800)}, Case{5, 5, milliseconds(150)}}) {
    SlowController controller(c.answerAfter);
    std::vector<std::string> urls;
    for (int i = 0; i < 40; ++i)
      urls.push_back(controller.Url("/index.htm?n=" + std::to_string(i)));
    Loop loop;
    Round round(loop, urls, milliseconds(10000));
    loop.Run(round.tasks, c.atOnce);
    for (std::size_t i = 0; i < 40; ++i) {
      EXPECT_EQ(round.fetched[i].body, "page /index.htm?n=" + std::to_string(i))
          << round.fetched[i].failure;
    }
    // Equality checks both sides of the limit: a higher count means the loop ran too many tasks at
    // once, a lower one that it left room unused.
    EXPECT_EQ(controller.MostAtOnce(), c.expectedMost) << "at once: " << c.atOnce;
  }
}

TEST(LoopTest, ASilentControllerFailsOnItsOwnReadTimeoutWhileTheOthersAnswer) {
  test::RawListener silent({test::SilentReply()});
  SlowController answering(milliseconds(50));
  Loop loop;
  // The 300 ms limit lies well above the 50 ms the answering controller takes, so just the silent
  // one should reach it.
  Round round(loop, {silent.Url("/index.htm"), answering.Url("/index.htm")}, milliseconds(300));
  loop.Run(round.tasks, 2);
  // The silence counts from the moment the request went out, so it is the read time-out that
  // ends it, long before the whole request's limit.
  EXPECT_EQ(round.fetched[0].failure, "The controller at 127.0.0.1 port " +
                                          std::to_string(silent.Port()) +
                                          " did not answer within 300 ms.");
  EXPECT_EQ(round.fetched[1].body, "page /index.htm");
}

TEST(LoopTest, ALinkKeepsItsConnectionUntilItDisconnects) {
  const test::RawReply keepAlive{
      "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 2\r\n\r\nok", true};
  test::RawListener controller({keepAlive});
  Loop loop;
  AsyncLink link(loop);
  EXPECT_EQ(loop.RunOne(link.Get(controller.Url("/a"))), "ok");
  EXPECT_EQ(loop.RunOne(link.Get(controller.Url("/b"))), "ok");
  EXPECT_TRUE(link.Connected());
  link.Disconnect();
  EXPECT_FALSE(link.Connected());
  // The link opens a connection again by itself after Disconnect; the caller has no separate step
  // to take.
  EXPECT_EQ(loop.RunOne(link.Get(controller.Url("/c"))), "ok");

  const auto requests = controller.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].connection, requests[0].connection)
      << "reused while the controller keeps it";
  EXPECT_NE(requests[2].connection, requests[1].connection) << "a new one after Disconnect";
}

// over receives what Sleep returns: true when the time ran out, false when the loop was stopped
// first. resumed counts both endings.
Task<void> SleepThenCount(Loop& loop, milliseconds duration, int& resumed, bool& over) {
  over = co_await loop.Sleep(duration);
  ++resumed;
}

Task<void> FetchAppending(AsyncLink& link, std::string url, std::vector<std::string>& bodies) {
  bodies.push_back(co_await link.Get(std::move(url)));
}

// Catches HttpAborted alone, so a time-out or another failure leaves the task as an exception and
// is not mistaken for a cancel.
Task<void> FetchExpectingCancel(AsyncLink& link, std::string url, std::string& failure) {
  try {
    co_await link.Get(std::move(url));
  } catch (const HttpAborted& e) {
    failure = e.what();
  }
}

Task<void> CancelAfter(Loop& loop, milliseconds delay, AsyncLink& link) {
  co_await loop.Sleep(delay);
  link.Cancel();
}

TEST(LoopTest, AnEventResumesOnlyTheTasksItConcerns) {
  // Thousands of long waits and one short one: when the short one is over, none of the others
  // has been woken to look; stopping the loop ends them all at once.
  constexpr std::size_t kLong = 5000;
  Loop loop;
  int resumed = 0;
  // A plain array, since the elements of std::vector<bool> cannot bind to the bool& that
  // SleepThenCount takes. It is declared before waits, so it outlives the tasks that write to it.
  const auto over = std::make_unique<bool[]>(kLong + 1);  // value-initialised: false
  std::vector<Task<void>> waits;
  for (std::size_t i = 0; i < kLong; ++i) {
    waits.push_back(SleepThenCount(loop, std::chrono::hours(1), resumed, over[i]));
    // Every long wait is already under way before the short one runs; otherwise the count of 1
    // below would prove nothing.
    waits.back().Start();
  }
  loop.RunOne(SleepThenCount(loop, milliseconds(20), resumed, over[kLong]));
  EXPECT_EQ(resumed, 1);
  EXPECT_TRUE(over[kLong]);

  // Stopping makes the pending sleeps return false, and each still counts itself: 5000 and the
  // earlier 1 give 5001.
  loop.Stop();
  loop.Run(waits, waits.size());
  EXPECT_EQ(resumed, static_cast<int>(kLong) + 1);
  EXPECT_EQ(std::count(over.get(), over.get() + kLong, true), 0) << "stopped, not over";
}

TEST(LoopTest, RunsSpawnedTasksAndWorkPostedFromOtherThreadsUntilStopped) {
  SlowController controller(milliseconds(10));
  Loop loop;
  AsyncLink link(loop);
  std::vector<std::string> bodies;
  // Starts as true so that the false expected at the end must have been written by the stopped
  // sleep.
  bool pauseOver = true;
  int pausesEnded = 0;
  loop.Spawn(SleepThenCount(loop, std::chrono::hours(1), pausesEnded, pauseOver));
  std::thread other([&] {
    // The other thread does not touch link or bodies itself: it posts a function, and the fetch is
    // spawned from there.
    loop.Post([&] { loop.Spawn(FetchAppending(link, controller.Url("/first"), bodies)); });
    // Leaves the 10 ms answer ample time to arrive before the second fetch uses the same link; the
    // next pause does the same before Stop.
    std::this_thread::sleep_for(milliseconds(200));
    loop.Post([&] { loop.Spawn(FetchAppending(link, controller.Url("/second"), bodies)); });
    std::this_thread::sleep_for(milliseconds(200));
    loop.Stop();
  });
  loop.RunUntilStopped();
  other.join();
  EXPECT_EQ(bodies, (std::vector<std::string>{"page /first", "page /second"}));
  EXPECT_EQ(pausesEnded, 1);
  EXPECT_FALSE(pauseOver) << "the hour-long pause ends with the loop, not over";
}

TEST(LoopTest, ACancelledRequestEndsAsAbortedAndTheLinkGoesOn) {
  test::RawListener silent({test::SilentReply()});
  SlowController answering(milliseconds(0));
  Loop loop;
  AsyncLink link(loop);
  // A minute is far beyond the cancel at 100 ms, so the read time-out cannot be what ends the
  // request.
  link.Settings().readTimeout = milliseconds(60000);
  std::string failure;
  std::vector<Task<void>> tasks;
  tasks.push_back(FetchExpectingCancel(link, silent.Url("/index.htm"), failure));
  tasks.push_back(CancelAfter(loop, milliseconds(100), link));
  // Both tasks must be under way together. With a limit of 1 the cancel would not start until the
  // silent request had ended by itself.
  loop.Run(tasks, 2);
  EXPECT_EQ(failure, HttpAborted().what());
  EXPECT_FALSE(link.Connected());
  EXPECT_EQ(loop.RunOne(link.Get(answering.Url("/after"))), "page /after");
}
}  // namespace
}  // namespace zvk
