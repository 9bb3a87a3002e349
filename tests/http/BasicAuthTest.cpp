// Basic authentication in front of a real server on loopback, as guessers and scrapers meet it:
// what passes, what an unknown user costs, what is remembered, who is blocked, and a queue that
// does not grow without end.
#include <arpa/inet.h>
#include <crypt.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include "http/BasicAuth.h"
#include "link/Base64.h"

namespace zvk::http {
namespace {

using std::chrono::milliseconds;

std::string Hash(const char* password) {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  EXPECT_NE(crypt_gensalt_rn("$2b$", 4, nullptr, 0, salt, sizeof salt), nullptr);
  crypt_data data{};
  return crypt_r(password, salt, &data);
}

std::string Basic(const std::string& credentials) { return "Basic " + Base64Encode(credentials); }

// One request from `from` (a loopback address) with that Authorization header; the status line's
// code, and the whole reply.
std::pair<int, std::string> Ask(int port, const std::string& authorization,
                                const char* from = "127.0.0.1") {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, from, &local.sin_addr);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server), 0);
  std::string request = "GET /metrics HTTP/1.0\r\n";
  if (!authorization.empty()) request += "Authorization: " + authorization + "\r\n";
  request += "\r\n";
  EXPECT_EQ(send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  std::string reply;
  char buffer[4096];
  while (true) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  const int status = reply.size() > 12 ? std::stoi(reply.substr(9, 3)) : 0;
  return {status, reply};
}

// A server behind the gate, with a password check that counts its calls (and may take time).
class BasicAuthTest : public ::testing::Test {
 protected:
  explicit BasicAuthTest(BasicAuthLimits limits = {}, milliseconds checkTakes = milliseconds(0))
      : hash_(Hash("s3cret")),
        auth_(
            {{"prom", hash_}}, [this](const std::string& line) { said_.push_back(line); }, limits,
            [this, checkTakes](const std::string& password, const std::string& hash) {
              ++checks_;
              std::this_thread::sleep_for(checkTakes);
              crypt_data data{};
              return hash == crypt_r(password.c_str(), hash.c_str(), &data);
            }),
        server_(auth_.Guard([](const Request&, const std::shared_ptr<PendingReply>& reply) {
          reply->Send({200, "text/plain", {}, "in"});
        })) {
    server_.Start("127.0.0.1", 0);
  }

  std::string hash_;
  std::vector<std::string> said_;
  std::atomic<int> checks_{0};
  BasicAuth auth_;
  HttpServer server_;
};

TEST_F(BasicAuthTest, OnlyTheWholePasswordOfAKnownUserPasses) {
  const struct {
    std::string authorization;
    int status;
  } cases[] = {
      {Basic("prom:s3cret"), 200},
      {"basic " + Base64Encode("prom:s3cret"), 200},  // the scheme's name in any case
      {"BASIC  " + Base64Encode("prom:s3cret"), 200},
      {Basic("prom:wrong"), 401},
      {Basic("prom:s3cret "), 401},
      {Basic(std::string("prom:s3cret\0junk", 16)), 401},  // not compared up to the NUL
      {Basic("other:s3cret"), 401},
      {Basic("prom"), 401},
      {"Basic !!!", 401},
      {"Bearer " + Base64Encode("prom:s3cret"), 401},
      {"", 401},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Ask(server_.Port(), c.authorization).first, c.status) << c.authorization;
  }
}

// An unknown user pays the same check as a known one, so timing tells no user names; verified
// credentials are remembered, so a scraper pays one check, not one per scrape.
TEST_F(BasicAuthTest, AnUnknownUserCostsACheckAndAKnownOneOnlyItsFirst) {
  EXPECT_EQ(Ask(server_.Port(), Basic("nobody:s3cret")).first, 401);
  EXPECT_EQ(checks_, 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Ask(server_.Port(), Basic("prom:s3cret")).first, 200);
  EXPECT_EQ(checks_, 2);
  EXPECT_EQ(Ask(server_.Port(), Basic("prom:wrong")).first, 401);
  EXPECT_EQ(checks_, 3) << "only what was verified is remembered";
}

class BlockingTest : public BasicAuthTest {
 protected:
  BlockingTest() : BasicAuthTest(Three()) {}
  static BasicAuthLimits Three() {
    BasicAuthLimits limits;
    limits.failures = 3;
    return limits;
  }
};

// Past its failures a client is answered 429 without a check, and said once; another client,
// and the right password from elsewhere, go on as before.
TEST_F(BlockingTest, AGuesserIsBlockedAloneAndSaidOnce) {
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Ask(server_.Port(), Basic("prom:guess")).first, 401);
  const int checked = checks_;
  for (int i = 0; i < 5; ++i) {
    const auto [status, reply] = Ask(server_.Port(), Basic("prom:s3cret"));
    EXPECT_EQ(status, 429);
    EXPECT_NE(reply.find("Retry-After: "), std::string::npos) << reply;
  }
  EXPECT_EQ(checks_, checked) << "a blocked client costs no check";
  EXPECT_EQ(said_, std::vector<std::string>{
                       "refusing logins from 127.0.0.1 for 60 s after 3 failed ones"});
  EXPECT_EQ(Ask(server_.Port(), Basic("prom:s3cret"), "127.0.0.2").first, 200);
}

class QueueTest : public BasicAuthTest {
 protected:
  QueueTest() : BasicAuthTest(OneAtATime(), milliseconds(400)) {}
  static BasicAuthLimits OneAtATime() {
    BasicAuthLimits limits;
    limits.checkers = 1;
    limits.queued = 1;
    return limits;
  }
};

// Checks wait in a short queue; past it a request is answered 503 at once, not held.
TEST_F(QueueTest, ChecksPastTheQueueAreRefusedAtOnce) {
  std::vector<std::future<int>> answers;
  for (int i = 0; i < 4; ++i) {
    answers.push_back(std::async(std::launch::async, [this] {
      return Ask(server_.Port(), Basic("prom:guess" + std::to_string(rand()))).first;
    }));
    std::this_thread::sleep_for(milliseconds(50));
  }
  std::vector<int> statuses;
  for (auto& answer : answers) statuses.push_back(answer.get());
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 401), 2);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 503), 2);
}

}  // namespace
}  // namespace zvk::http
