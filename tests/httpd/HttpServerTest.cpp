// The small HTTP server of the simulator and zvkd, against real clients on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "httpd/HttpServer.h"
#include "link/CurlHttpClient.h"
#include "support/RawListener.h"

namespace zvk::httpd {
namespace {

using std::chrono::milliseconds;

// Runs a real server inside the test process on port 0, so the system picks a free port that Url
// reads back through Port(). The handler echoes method, target and body, each followed by a space
// except the last, so a reply shows exactly what the handler was given. Start comes in the
// constructor body, when all members exist.
class HttpServerTest : public ::testing::Test {
 protected:
  explicit HttpServerTest(ServerLimits limits = Small())
      : server_(
            [this](const Request& request) {
              // The test thread is blocked in its own client call while the handler runs on a
              // thread of the server, hence the atomic counter.
              ++handled_;
              return Reply{200,
                           "text/plain",
                           {},
                           request.method + " " + request.target + " " + request.body};
            },
            limits) {
    server_.Start("127.0.0.1", 0);
  }
  static ServerLimits Small() {
    ServerLimits limits;
    // Kept below the 20 slow clients of SlowClientsHoldNoRequestUp, which could otherwise not show
    // that a slow client costs no worker.
    limits.workers = 4;
    limits.requestDeadline = milliseconds(1500);
    limits.idle = milliseconds(1000);
    limits.maxHeadBytes = 1024;
    limits.maxBodyBytes = 4096;
    // Leaves room for the 20 slow clients and the real one, 21 connections from one address, so
    // the cap plays no part outside OneClientTest.
    limits.maxConnectionsPerClient = 32;
    return limits;
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server_.Port()) + path;
  }
  // What a client gets: the body, or the failure.
  std::string Get(const std::string& path, milliseconds readTimeout = milliseconds(1000)) {
    CurlHttpClient client;
    client.Settings().readTimeout = readTimeout;
    try {
      return client.Get(Url(path));
    } catch (const HttpError& e) {
      return e.what();
    }
  }
  // The status line the server answers raw bytes with.
  std::string StatusLineFor(const std::string& bytes) {
    test::IdleClient client(server_.Port());
    client.Send(bytes);
    const std::string reply = client.Reply();
    // With no line end in the reply, find gives npos and substr returns the whole text, so an
    // empty or odd answer shows up in the failed comparison.
    return reply.substr(0, reply.find("\r\n"));
  }

  // Declared before server_ so that it is destroyed after it: a handler still running while the
  // server shuts down finds a live counter.
  std::atomic<int> handled_{0};
  HttpServer server_;
};

// Parsing alone, with no server. The head is passed without its closing blank line; header names
// match in either case, blanks around a value are dropped ("  12 " reads as "12"), and an empty
// value is present but empty.
TEST(HttpRequestTest, HeadsAreReadAsSent) {
  const auto request = ParseRequestHead(
      "POST /delay.cgi?x=1 HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Length:  12 \r\nX-Empty:");
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->method, "POST");
  EXPECT_EQ(request->Path(), "/delay.cgi");
  EXPECT_EQ(request->Query(), "x=1");
  EXPECT_EQ(request->version, "HTTP/1.0");
  EXPECT_EQ(request->Header("content-length"), "12");
  EXPECT_EQ(AnnouncedBodyLength(*request), 12u);
  EXPECT_EQ(request->Header("X-Empty"), "");
  EXPECT_EQ(ParseRequestHead("GET / HTTP/1.1\nHost: a")->Header("Host"), "a") << "LF lines";

  // One broken rule per entry: nothing at all, no version, an unsupported version, two spaces in a
  // row, a bracket in the method, a header line without a colon, a space in a header name.
  for (const char* bad : {"", "GET /", "GET / HTTP/2.0", "GET  / HTTP/1.0", "G(T / HTTP/1.0",
                          "GET / HTTP/1.0\r\nno colon", "GET / HTTP/1.0\r\nBad Name: x"}) {
    EXPECT_FALSE(ParseRequestHead(bad).has_value()) << bad;
  }
  // These heads parse, but no body length can be told from them: not a number, two lengths that
  // disagree, or a chunked body. The result is an empty optional, not 0, which would read as "no
  // body".
  for (const char* unknowable : {"GET / HTTP/1.0\r\nContent-Length: x",
                                 "GET / HTTP/1.0\r\nContent-Length: 1\r\nContent-Length: 2",
                                 "GET / HTTP/1.0\r\nTransfer-Encoding: chunked"}) {
    EXPECT_FALSE(AnnouncedBodyLength(*ParseRequestHead(unknowable)).has_value()) << unknowable;
  }
}

TEST_F(HttpServerTest, AnswersARequestAndClosesTheConnection) {
  // A GET has no body, so the echo ends with the space that follows the target.
  EXPECT_EQ(Get("/index.htm?a=1"), "GET /index.htm?a=1 ");
  CurlHttpClient client;
  EXPECT_EQ(client.Post(Url("/form.cgi"), {"a=1", "b=two words"}),
            "POST /form.cgi a=1&b=two+words");
  EXPECT_FALSE(client.Connected()) << "one request per connection";
}

TEST_F(HttpServerTest, RequestsPastTheLimitsAreRefusedWithTheirStatus) {
  EXPECT_EQ(StatusLineFor("NONSENSE\r\n\r\n"), "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(StatusLineFor("GET / HTTP/1.0\r\nX: " + std::string(2000, 'x') + "\r\n\r\n"),
            "HTTP/1.1 431 Request Header Fields Too Large");
  // No blank line follows, so the server has to refuse on the bytes received so far; waiting for
  // the end of the head would end in a time-out instead of a 431.
  EXPECT_EQ(StatusLineFor("GET / HTTP/1.0\r\nX: " + std::string(2000, 'x')),
            "HTTP/1.1 431 Request Header Fields Too Large")
      << "a head that never ends";
  // No body is sent: the announced 5000 bytes against the limit of 4096 are enough for the
  // refusal.
  EXPECT_EQ(StatusLineFor("POST / HTTP/1.0\r\nContent-Length: 5000\r\n\r\n"),
            "HTTP/1.1 413 Payload Too Large");
  EXPECT_EQ(StatusLineFor("POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n"),
            "HTTP/1.1 411 Length Required");
  EXPECT_EQ(handled_, 0) << "none reached the handler";
}

// Clients that send a byte now and then hold a socket each until their deadline, but never a
// worker: a real request is answered at once, and the slow ones are closed on time.
TEST_F(HttpServerTest, SlowClientsHoldNoRequestUp) {
  std::vector<std::unique_ptr<test::IdleClient>> slow;
  for (int i = 0; i < 20; ++i) {
    slow.push_back(std::make_unique<test::IdleClient>(server_.Port()));
    // Without a blank line the head stays incomplete, so the request cannot be handed to the
    // handler.
    slow.back()->Send("GET /slow HTTP/1.0\r\n");
  }
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    // 20 rounds of 100 ms last about 2 s, past the 1500 ms deadline, while the bytes come far more
    // often than the idle limit of 1000 ms. What closes these clients is therefore the deadline
    // and not idleness.
    for (int round = 0; round < 20 && !done; ++round) {
      for (auto& client : slow) client->Send("X");
      std::this_thread::sleep_for(milliseconds(100));
    }
  });
  // 500 ms is well short of the 1500 ms deadline, so this answer cannot have waited for the slow
  // clients to be closed.
  EXPECT_EQ(Get("/now", milliseconds(500)), "GET /now ");
  EXPECT_TRUE(slow.front()->ClosedByServerWithin(milliseconds(3000)))
      << "the whole request is due within its deadline";
  // Ends the loop early; the join must come before slow and done go out of scope, as the thread
  // uses both by reference.
  done = true;
  trickle.join();
  EXPECT_EQ(handled_, 1);
}

class OneClientTest : public HttpServerTest {
 protected:
  // Few is static because it runs before the base class, and so the object, is constructed.
  OneClientTest() : HttpServerTest(Few()) {}
  static ServerLimits Few() {
    ServerLimits limits = Small();
    limits.maxConnectionsPerClient = 3;
    return limits;
  }
};

// One client may not hold every socket of the server.
TEST_F(OneClientTest, OneClientHoldsAFewConnectionsAtMost) {
  std::vector<std::unique_ptr<test::IdleClient>> idle;
  for (int i = 0; i < 3; ++i) idle.push_back(std::make_unique<test::IdleClient>(server_.Port()));
  test::IdleClient fourth(server_.Port());
  EXPECT_TRUE(fourth.ClosedByServerWithin(milliseconds(1000)));
  // 200 ms stays far below the idle limit of 1000 ms, so a connection within the cap should still
  // be open here.
  EXPECT_FALSE(idle.front()->ClosedByServerWithin(milliseconds(200)));
  idle.clear();
  // Closing is seen by the server with some delay, and until then the new connection may still
  // count as one too many. After 50 tries the loop gives up, and the check below reports the last
  // answer.
  for (int tries = 0; tries < 50 && Get("/") != "GET / "; ++tries) {
    std::this_thread::sleep_for(milliseconds(20));  // until the server has seen them go
  }
  EXPECT_EQ(Get("/"), "GET / ");
}

}  // namespace
}  // namespace zvk::httpd
