// The HTTP server of the simulator and zvkd (libmicrohttpd with our limits), against real and
// hostile clients on loopback.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "http/ClientGroup.h"
#include "http/HttpServer.h"
#include "link/CurlHttpClient.h"
#include "support/RawListener.h"

namespace zvk::http {
namespace {

using std::chrono::milliseconds;

class HttpServerTest : public ::testing::Test {
 protected:
  explicit HttpServerTest(ServerLimits limits = Small())
      : server_(
            [this](const Request& request) {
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
    limits.workers = 4;
    limits.requestDeadline = milliseconds(1500);
    limits.idle = milliseconds(1000);
    limits.maxHeadBytes = 1024;
    limits.maxBodyBytes = 4096;
    limits.maxDiscardedBytes = 16384;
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
    return reply.substr(0, reply.find("\r\n"));
  }

  std::atomic<int> handled_{0};
  HttpServer server_;
};

// Clients are counted by their address; an IPv6 client by its /64, any address of which one host
// may use.
TEST(ClientGroupTest, ClientsAreTheirAddressOrTheirSlash64) {
  const struct {
    const char* address;
    const char* group;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"192.0.2.7", "192.0.2.7"},
      {"::1", "::/64"},
      {"2001:db8:1:2:aaaa::1", "2001:db8:1:2::/64"},
      {"2001:db8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2::/64"},
      {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
      {"::ffff:127.0.0.2", "127.0.0.2"},
  };
  for (const auto& c : cases) {
    sockaddr_storage address{};
    if (inet_pton(AF_INET, c.address, &reinterpret_cast<sockaddr_in&>(address).sin_addr) == 1) {
      address.ss_family = AF_INET;
    } else {
      ASSERT_EQ(inet_pton(AF_INET6, c.address, &reinterpret_cast<sockaddr_in6&>(address).sin6_addr),
                1);
      address.ss_family = AF_INET6;
    }
    EXPECT_EQ(ClientGroup(reinterpret_cast<const sockaddr&>(address)), c.group) << c.address;
  }
}

TEST_F(HttpServerTest, AnswersARequestAndClosesTheConnection) {
  EXPECT_EQ(Get("/index.htm?a=1"), "GET /index.htm?a=1 ");
  CurlHttpClient client;
  EXPECT_EQ(client.Post(Url("/form.cgi"), {"a=1", "b=two words"}),
            "POST /form.cgi a=1&b=two+words");
  EXPECT_FALSE(client.Connected()) << "one request per connection";
}

// Refused before the handler sees them, each with its status; a first line that is no HTTP
// request line at all is closed without an answer (the library's way).
TEST_F(HttpServerTest, RequestsPastTheLimitsAreRefusedWithTheirStatus) {
  const std::string chunk = std::string(5000, 'x');
  std::string chunks;  // 20,000 bytes, and no last chunk
  for (int i = 0; i < 4; ++i) chunks += "1388\r\n" + chunk + "\r\n";
  const struct {
    const char* what;
    std::string bytes;
    const char* status;
  } cases[] = {
      {"no request line", "NONSENSE\r\n\r\n", ""},
      {"a header line without a colon", "GET / HTTP/1.0\r\nno colon\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"another version", "GET / HTTP/2.0\r\n\r\n", "HTTP/1.1 505 HTTP Version Not Supported"},
      {"a head past the limit", "GET / HTTP/1.0\r\nX: " + std::string(2000, 'x') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"a head that never ends", "GET / HTTP/1.0\r\nX: " + std::string(4000, 'x'),
       "HTTP/1.1 431 Request Header Fields Too Large"},
      // Read and thrown away before the answer: closed with the body unread, the connection
      // would be reset, and a client still sending could lose the answer with it.
      {"a body past the limit", "POST / HTTP/1.0\r\nContent-Length: 5000\r\n\r\n" + chunk,
       "HTTP/1.1 413 Content Too Large"},
      {"a body announced past what is worth reading",
       "POST / HTTP/1.0\r\nContent-Length: 1000000000\r\n\r\n", "HTTP/1.1 413 Content Too Large"},
      {"a body past the limit that waits to be asked for",
       "POST / HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\nContent-Length: 5000\r\n\r\n",
       "HTTP/1.1 413 Content Too Large"},
      {"a length that is no number", "POST / HTTP/1.0\r\nContent-Length: x\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"a body in chunks past the limit",
       "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n1388\r\n" + chunk +
           "\r\n0\r\n\r\n",
       "HTTP/1.1 413 Content Too Large"},
      {"a body in chunks that goes on past what is worth reading (cut off: the library answers "
       "only before a body or after it)",
       "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(StatusLineFor(c.bytes), c.status) << c.what;
  EXPECT_EQ(handled_, 0) << "none reached the handler";
}

// The refusal of a body past the limit waits for the body: a client still sending when the
// connection closed would be reset, and could lose the refusal with it.
TEST_F(HttpServerTest, ABodyPastTheLimitIsReadBeforeItIsRefused) {
  test::IdleClient client(server_.Port());
  client.Send("POST / HTTP/1.0\r\nContent-Length: 5000\r\n\r\n" + std::string(1000, 'x'));
  EXPECT_EQ(client.Reply(milliseconds(300)), "") << "answered with the body on its way";
  client.Send(std::string(4000, 'x'));
  const std::string reply = client.Reply();
  EXPECT_EQ(reply.substr(0, reply.find("\r\n")), "HTTP/1.1 413 Content Too Large");
}

// Clients that send a byte now and then hold a socket each until their deadline, but never a
// worker: a real request is answered at once, and the slow ones are closed on time.
TEST_F(HttpServerTest, SlowClientsHoldNoRequestUp) {
  std::vector<std::unique_ptr<test::IdleClient>> slow;
  for (int i = 0; i < 20; ++i) {
    slow.push_back(std::make_unique<test::IdleClient>(server_.Port()));
    slow.back()->Send("GET /slow HTTP/1.0\r\n");
  }
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    for (int round = 0; round < 20 && !done; ++round) {
      for (auto& client : slow) client->Send("X");
      std::this_thread::sleep_for(milliseconds(100));
    }
  });
  // Held workers would answer only once the slow clients are cut off at 1.5 s.
  EXPECT_EQ(Get("/now", milliseconds(1000)), "GET /now ");
  EXPECT_TRUE(slow.front()->ClosedByServerWithin(milliseconds(3000)))
      << "the whole request is due within its deadline";
  done = true;
  trickle.join();
  EXPECT_EQ(handled_, 1);
}

class OneClientTest : public HttpServerTest {
 protected:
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
  EXPECT_FALSE(idle.front()->ClosedByServerWithin(milliseconds(200)));
  idle.clear();
  for (int tries = 0; tries < 50 && Get("/") != "GET / "; ++tries) {
    std::this_thread::sleep_for(milliseconds(20));  // until the server has seen them go
  }
  EXPECT_EQ(Get("/"), "GET / ");
}

// Replies that wait for something (a controller's read) hold no worker: the one worker answers
// others meanwhile; a reply sent later from another thread arrives; a client that leaves is
// noticed, and a stopping server closes what is still pending.
TEST(PendingReplyTest, AWaitingReplyHoldsNoWorkerAndLearnsWhenItsClientLeaves) {
  std::mutex mutex;
  std::vector<std::shared_ptr<PendingReply>> waiting;
  std::atomic<int> gone{0};
  ServerLimits limits;
  limits.workers = 1;
  HttpServer server(
      [&](const Request& request, const std::shared_ptr<PendingReply>& reply) {
        if (request.target != "/later") {
          reply->Send({200, "text/plain", {}, "now"});
          return;
        }
        reply->WhenClientLeaves([&] { ++gone; });
        std::lock_guard lock(mutex);
        waiting.push_back(reply);
      },
      limits);
  server.Start("127.0.0.1", 0);
  std::vector<std::unique_ptr<test::IdleClient>> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(std::make_unique<test::IdleClient>(server.Port()));
    clients.back()->Send("GET /later HTTP/1.0\r\n\r\n");
  }
  CurlHttpClient now;
  EXPECT_EQ(now.Get("http://127.0.0.1:" + std::to_string(server.Port()) + "/"), "now");
  for (int tries = 0; tries < 100 &&
                      [&] {
                        std::lock_guard lock(mutex);
                        return waiting.size() < 3;
                      }();
       ++tries) {
    std::this_thread::sleep_for(milliseconds(20));
  }
  ASSERT_EQ(waiting.size(), 3u);

  std::thread([&] { waiting[0]->Send({200, "text/plain", {}, "later"}); }).join();
  const std::string first = clients[0]->Reply();
  EXPECT_TRUE(first.starts_with("HTTP/1.1 200")) << first;
  EXPECT_TRUE(first.ends_with("later")) << first;

#ifndef _WIN32
  clients[1].reset();
  for (int tries = 0; tries < 100 && gone == 0; ++tries)
    std::this_thread::sleep_for(milliseconds(20));
  EXPECT_EQ(gone, 1) << "the client that left is noticed";
#endif

  const int goneBefore = gone;  // 1, or 0 where the client's leaving is not watched (Windows)
  server.Stop();
  EXPECT_EQ(clients[2]->Reply(milliseconds(2000)), "") << "closed without a reply";
  waiting[2]->Send({200, "text/plain", {}, "too late"});  // nobody to send it to: ignored
  EXPECT_EQ(gone, goneBefore) << "a server that stops is not a client that left";
}

}  // namespace
}  // namespace zvk::http
