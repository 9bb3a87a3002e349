/*
 * Runs the simulated controller on a real local port and drives it with the program's own HTTP
 * client, to pin down the pages, outlet links, forms and errors it serves. The fixture starts a
 * server with known credentials and a clock that moves only when a test advances it, so an
 * outlet's delay passes without waiting. Tests typically set the outlets directly, send a request,
 * and read the result from the page, the controller's state or the request log. The client reports
 * failures as exceptions, which a helper turns into text. The last tests make connections idle,
 * slow, oversized or faulty.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "SimPages.h"
#include "SimServer.h"
#include "link/ControllerUrl.h"
#include "link/CurlHttpClient.h"
#include "support/RawListener.h"

namespace zvk::sim {
namespace {

// Outlet 1 is bit 0, so 0x0B, binary 1011, means that outlets 1, 2 and 4 are on.
unsigned OnMask(const SimState& state) {
  unsigned mask = 0;
  for (std::size_t i = 0; i < state.outlets.size(); ++i) mask |= state.outlets[i].on ? 1u << i : 0;
  return mask;
}

class SimServerTest : public ::testing::Test {
 protected:
  // The 9 is the model and the three seconds are the delay of an outlet cycle.
  SimServerTest()
      : server_({9, "admin", "secret", std::chrono::seconds(3)}, [this] { return Now(); }) {
    server_.Start();
    PrepareForController(client_.Settings(), "admin", "secret");
  }

  SimController::Clock::time_point Now() const {
    return SimController::Clock::time_point{} + elapsed_.load();
  }
  std::string Url(const std::string& path) const {
    return ControllerUrl("127.0.0.1", std::to_string(server_.Port())) + path;
  }
  // Leaving out locked unlocks all outlets, so each call sets the complete on and locked state and
  // nothing of it carries over from an earlier case.
  void SetOutlets(unsigned on, unsigned locked = 0) {
    server_.Controller().Modify([&](SimState& state) {
      for (std::size_t i = 0; i < state.outlets.size(); ++i) {
        state.outlets[i].on = (on >> i) & 1u;
        state.outlets[i].locked = (locked >> i) & 1u;
      }
    });
  }
  // Gives the text of an HttpError, or "no failure" when the page is served, so one comparison
  // covers both outcomes. An exception of another type passes through and fails the test.
  std::string FailureOf(const std::string& path) {
    try {
      client_.Get(Url(path));
    } catch (const HttpError& e) {
      return e.what();
    }
    return "no failure";
  }

  // Declared before server_, whose clock reads it: it is there before the server starts and
  // outlives it. It is atomic because the server answers on other threads while the test moves the
  // time.
  std::atomic<std::chrono::milliseconds> elapsed_{std::chrono::milliseconds(0)};
  SimServer server_;
  CurlHttpClient client_;
};

TEST_F(SimServerTest, StatusPageCarriesTheMarkers) {
  // 0x0F turns outlets 1 to 4 on and 0x80 locks outlet 8, which the page is to show as state=0f
  // and lock=80.
  SetOutlets(0x0F, 0x80);
  const std::string page = client_.Get(Url("/index.htm"));
  EXPECT_NE(page.find("<!-- state=0f lock=80 -->"), std::string::npos) << page;
  EXPECT_NE(page.find("Controller: Lab Rack A</th>"), std::string::npos);
  EXPECT_NE(page.find("ter>1</td><td>Web server</td>"), std::string::npos);
  EXPECT_NE(page.find("ter>8</td><td>Spare</td>"), std::string::npos);
}

TEST(SimPagesTest, OnlyTheOlderModelShowsTheOlderOutletLinks) {
  for (int model = 0; model <= kHighestModel; ++model) {
    SimState state;
    state.model = model;
    // Outlet 1 is tried off and on, since the link offered may depend on its state; either older
    // link counts.
    for (unsigned first : {0u, 1u}) {
      state.outlets[0].on = first == 1;
      const std::string page = StatusPage(state);
      const bool older = page.find("outleton?1") != std::string::npos ||
                         page.find("outletoff?1") != std::string::npos;
      EXPECT_EQ(older, model == 1) << "model " << model;
    }
  }
}

TEST_F(SimServerTest, OutletLinksOfBothDialectsSwitch) {
  // Targets number the outlets from 1: 3=OFF clears bit 2, so 0x0F becomes 0x0B, and 5=ON sets bit
  // 4 for 0x1F. The letter a stands for all outlets; with outlet 8 locked and off, all on gives
  // 0x7F.
  struct Case {
    const char* target;
    unsigned before;
    unsigned locked;
    unsigned after;
  } const cases[] = {
      {"/outlet?3=OFF", 0x0F, 0, 0x0B},    {"/outlet?5=ON", 0x0F, 0, 0x1F},
      {"/outlet?a=OFF", 0x0F, 0, 0x00},    {"/outlet?a=ON", 0x0F, 0, 0xFF},
      {"/outletoff?1", 0x0F, 0, 0x0E},     {"/outleton?8", 0x0F, 0, 0x8F},
      {"/outletoff?a=", 0x0F, 0, 0x00},    {"/outleton?a=", 0x00, 0, 0xFF},
      {"/outlet?a=ON", 0x00, 0x80, 0x7F},  // a locked outlet stays as it is
      {"/outlet?1=OFF", 0x01, 0x01, 0x01},
  };
  for (const auto& c : cases) {
    SetOutlets(c.before, c.locked);
    client_.Get(Url(c.target));
    EXPECT_EQ(OnMask(server_.Controller().State()), c.after) << c.target;
  }
}

TEST_F(SimServerTest, CycleTurnsTheOutletOffThenOnAfterTheDelay) {
  for (const char* target : {"/outlet?2=CCL", "/outletgl?2"}) {
    SetOutlets(0x02);
    client_.Get(Url(target));
    EXPECT_EQ(OnMask(server_.Controller().State()), 0x00u) << target;
    // The delay is 3000 ms: at 2999 the outlet is still off, one more turns it on. The time is
    // never set back, so the second target starts at 3000 and its delay counts from there. An
    // atomic duration has no +=, hence the load and the assignment.
    elapsed_ = elapsed_.load() + std::chrono::milliseconds(2999);
    EXPECT_EQ(OnMask(server_.Controller().State()), 0x00u) << target;
    elapsed_ = elapsed_.load() + std::chrono::milliseconds(1);
    EXPECT_EQ(OnMask(server_.Controller().State()), 0x02u) << target;
  }
}

TEST_F(SimServerTest, ScriptStartsAreRecorded) {
  client_.Get(Url("/script?run002=run"));
  client_.Get(Url("/script?run500=run"));
  EXPECT_EQ(server_.Controller().State().scriptRuns, (std::vector<std::string>{"002", "500"}));
  EXPECT_EQ(FailureOf("/script?run2=run"), "HTTP/1.1 400 Bad Request");
}

TEST_F(SimServerTest, NameAndLinkFormsChangeThePage) {
  client_.Post(Url("/unitnames.cgi"), {"ctrlname=Rack B", "outname1=Outlet 1 - Bus A"});
  client_.Post(Url("/userlinks.cgi"), {"lnkdesc1=Manual", "lnkhref1=http://example.test/5.html"});
  client_.Post(Url("/network.cgi"), {"httport=80", "ipaddr=192.168.0.100"});

  const std::string page = client_.Get(Url("/index.htm"));
  EXPECT_NE(page.find("Controller: Rack B</th>"), std::string::npos);
  EXPECT_NE(page.find("ter>1</td><td>Outlet 1 - Bus A</td>"), std::string::npos);
  EXPECT_NE(page.find("<a href=\"http://example.test/5.html\">Manual</a>"), std::string::npos);

  const auto forms = server_.Controller().State().forms;
  ASSERT_EQ(forms.size(), 3u);
  EXPECT_EQ(forms[2].path, "/network.cgi");
  EXPECT_EQ(forms[2].fields, (std::vector<std::pair<std::string, std::string>>{
                                 {"httport", "80"}, {"ipaddr", "192.168.0.100"}}));
  EXPECT_EQ(server_.Controller().State().model, 9);  // the network form is only recorded
}

TEST_F(SimServerTest, WrongOrMissingCredentialsAreForbidden) {
  PrepareForController(client_.Settings(), "admin", "wrong");
  EXPECT_EQ(FailureOf("/index.htm"), "HTTP/1.1 403 Forbidden");

  CurlHttpClient anonymous;
  try {
    anonymous.Get(Url("/outlet?1=OFF"));
    ADD_FAILURE() << "served without credentials";
  } catch (const HttpError& e) {
    EXPECT_STREQ(e.what(), "HTTP/1.1 403 Forbidden");
  }
  // The test set no outlets itself, so 0x0F is the state the server starts with, and the refused
  // OFF did not touch it.
  EXPECT_EQ(OnMask(server_.Controller().State()), 0x0Fu);
}

TEST_F(SimServerTest, UnknownAndMissingPagesAreNotFound) {
  EXPECT_EQ(FailureOf("/nothing.htm"), "HTTP/1.1 404 Not Found");
  server_.SetStatus("/support.htm", 404);
  EXPECT_EQ(FailureOf("/support.htm"), "HTTP/1.1 404 Not Found");
  server_.SetStatus("/support.htm", 0);
  EXPECT_EQ(FailureOf("/support.htm"), "no failure");
}

TEST_F(SimServerTest, LogsRequestsButNeverTheirCredentials) {
  client_.Post(Url("/delay.cgi"), {"lockdel=3", "refresh=checked"});
  const auto log = server_.Requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "POST");
  EXPECT_EQ(log[0].target, "/delay.cgi");
  EXPECT_EQ(log[0].version, "HTTP/1.0");
  EXPECT_EQ(log[0].body, "lockdel=3&refresh=checked");
  EXPECT_EQ(log[0].user, "admin");
  EXPECT_EQ(log[0].status, 200);
  // The user name is logged on its own, and the Authorization header, which holds the password
  // too, is missing; Header gives an empty text for it.
  EXPECT_EQ(log[0].Header("Authorization"), "");
  EXPECT_EQ(log[0].Header("Accept"), "text/html, */*");
}

TEST_F(SimServerTest, TheLogKeepsOnlyTheLatestRequests) {
  CurlHttpClient anonymous;
  // Five more requests than the log holds: /n0 to /n4 drop out and /n5 is the oldest left. They
  // fail with 403 for lack of credentials, and are logged all the same.
  for (std::size_t i = 0; i < SimServer::kLogCapacity + 5; ++i) {
    try {
      anonymous.Get(Url("/n" + std::to_string(i)));
    } catch (const HttpError&) {
    }
  }
  const auto log = server_.Requests();
  ASSERT_EQ(log.size(), SimServer::kLogCapacity);
  EXPECT_EQ(log.front().target, "/n5");
  EXPECT_EQ(log.back().target, "/n" + std::to_string(SimServer::kLogCapacity + 4));
  EXPECT_EQ(log.back().status, 403);
}

TEST_F(SimServerTest, ChecksCredentialsWithItsOwnDecoding) {
  const struct {
    const char* header;
    bool decoded;
    const char* user;
    const char* password;
  } cases[] = {{"Basic YWRtaW46c2VjcmV0", true, "admin", "secret"},
               {"Basic YWRtaW46cORzcw==", true, "admin", "p\xC3\xA4ss"},  // ISO-8859-1 bytes
               {"Basic Og==", true, "", ""},
               {"Basic YWRtaW4=", false, "", ""},  // no colon
               {"Basic ***", false, "", ""},
               {"Digest YWRtaW46c2VjcmV0", false, "", ""}};
  for (const auto& c : cases) {
    const auto credentials = DecodeBasicCredentials(c.header);
    ASSERT_EQ(credentials.has_value(), c.decoded) << c.header;
    if (!credentials) continue;
    EXPECT_EQ(credentials->user, c.user) << c.header;
    EXPECT_EQ(credentials->password, c.password) << c.header;
  }
  PrepareForController(client_.Settings(), "admin", "wrong");
  client_.DiscardAuthentication();
  EXPECT_EQ(FailureOf("/index.htm"), "HTTP/1.1 403 Forbidden");
}

TEST_F(SimServerTest, ASecondServerCannotShareThePort) {
  SimServer second({9, "admin", "secret"});
  try {
    second.Start("127.0.0.1", server_.Port());
    ADD_FAILURE() << "two servers listen on one port";
  } catch (const std::runtime_error& e) {
    const std::string message = e.what();
    EXPECT_TRUE(message.starts_with("Cannot listen on 127.0.0.1 port " +
                                    std::to_string(server_.Port()) + ": "))
        << message;
#ifndef _WIN32
    EXPECT_TRUE(message.ends_with(": the port is already in use.")) << message;
#endif
  }
  EXPECT_EQ(FailureOf("/index.htm"), "no failure");
}

TEST_F(SimServerTest, IdleConnectionsAreClosedAndStarveNoRequest) {
  std::vector<std::unique_ptr<test::IdleClient>> idle;
  for (int i = 0; i < 12; ++i) idle.push_back(std::make_unique<test::IdleClient>(server_.Port()));
  client_.Settings().readTimeout = std::chrono::seconds(3);  // far more than an answer takes
  EXPECT_EQ(FailureOf("/index.htm"), "no failure");
  // The first of the twelve is checked for the server hanging up by itself, as the test has not
  // closed it.
  EXPECT_TRUE(idle.front()->ClosedByServerWithin(std::chrono::seconds(10)));
}

// Sixteen clients that send their request a byte a second once held every worker; a request
// now waits for none of them, and bodies and what the log keeps of them are bounded.
TEST_F(SimServerTest, SlowOrLargeRequestsCostOnlyThemselves) {
  std::vector<std::unique_ptr<test::IdleClient>> slow;
  for (int i = 0; i < 20; ++i) {
    slow.push_back(std::make_unique<test::IdleClient>(server_.Port()));
    slow.back()->Send("GET /index.htm HTTP/1.0\r\n");
  }
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    while (!done) {
      // Each X lengthens a header line that never ends, so these requests stay open and unfinished
      // while the real one is made.
      for (auto& client : slow) client->Send("X");
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  client_.Settings().readTimeout = std::chrono::milliseconds(500);
  EXPECT_EQ(FailureOf("/index.htm"), "no failure");
  // The flag has to be set before the join, or the loop would not end; the thread uses slow, which
  // must outlive it.
  done = true;
  trickle.join();

  // The body is the 8 bytes of lockdel= plus 10000 digits: the server accepts it, while the log
  // cuts it at its own limit.
  client_.Post(Url("/delay.cgi"), {"lockdel=" + std::string(10000, '3')});
  EXPECT_EQ(server_.Requests().back().body.size(), SimServer::kLoggedBodyBytes);
  try {
    client_.Post(Url("/delay.cgi"), {"lockdel=" + std::string(100000, '3')});
    ADD_FAILURE() << "a body of 100 kB was taken";
  } catch (const HttpError& e) {
    EXPECT_STREQ(e.what(), "HTTP/1.1 413 Content Too Large");
  }
}

TEST_F(SimServerTest, FaultKnobsHangAndDrop) {
  client_.Settings().readTimeout = std::chrono::milliseconds(200);
  server_.SetHang(true);
  EXPECT_EQ(FailureOf("/index.htm"), "The controller at 127.0.0.1 port " +
                                         std::to_string(server_.Port()) +
                                         " did not answer within 200 ms.");
  // One fault is taken away before the next is set, so each message has a single cause.
  server_.SetHang(false);
  server_.SetDropConnection(true);
  EXPECT_EQ(FailureOf("/index.htm"), "The connection to the controller at 127.0.0.1 port " +
                                         std::to_string(server_.Port()) +
                                         " was dropped before the reply was complete.");
  server_.SetDropConnection(false);
  EXPECT_EQ(FailureOf("/index.htm"), "no failure");
}

}  // namespace
}  // namespace zvk::sim
