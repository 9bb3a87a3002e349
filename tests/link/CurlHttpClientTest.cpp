// What goes on the wire, captured byte for byte by a raw loopback listener.
#include <gtest/gtest.h>

#include <set>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "link/ControllerUrl.h"
#include "link/CurlHttpClient.h"
#include "support/RawListener.h"

namespace zvk {
namespace {

using test::OkReply;
using test::RawListener;
using test::RawReply;

// The request line, then the header lines as a set: libcurl chooses their order.
struct Head {
  std::string requestLine;
  // A set also folds equal lines into one, so a header sent twice with the same value looks like
  // one sent once.
  std::set<std::string> headers;
  std::string body;
};

// Takes a captured request apart. It must contain the blank line that ends the head, as the body
// is cut 4 bytes after the position where that is found.
Head Split(const std::string& request) {
  Head head;
  const std::size_t end = request.find("\r\n\r\n");
  head.body = request.substr(end + 4);
  std::size_t at = request.find("\r\n");
  head.requestLine = request.substr(0, at);
  // at stands on the line break before the next header. For "GET / HTTP/1.0\r\nA: b\r\n\r\n" it
  // starts at 14, next is 20, and the 4 characters from 16 are "A: b"; at is then 20, equal to
  // end, and the loop stops. A request without headers never enters it.
  while (at < end) {
    const std::size_t next = request.find("\r\n", at + 2);
    head.headers.insert(request.substr(at + 2, next - at - 2));
    at = next;
  }
  return head;
}

std::string HostLine(int port) { return "Host: 127.0.0.1:" + std::to_string(port); }

std::string AuthorizationOf(const std::string& request) {
  for (const auto& line : Split(request).headers) {
    // 15 is the length of "Authorization: ". A request without that header gives "", which the
    // tests use to show that no credentials were sent.
    if (line.starts_with("Authorization: ")) return line.substr(15);
  }
  return "";
}

// Turns the failure into text that can be compared. Success gives "no failure", so an unexpected
// reply fails the comparison; exceptions other than HttpError pass through to the test.
std::string FailureOf(HttpClient& client, const std::string& url) {
  try {
    client.Get(url);
  } catch (const HttpError& e) {
    return e.what();
  }
  return "no failure";
}

constexpr const char* kSetUpAgent =
    "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0; Q312461; .NET CLR 1.0.3705)";

// Each test gets a new client, since cookies, credentials and the open connection live on in it
// from one request to the next. SetUpForController only changes the settings; what was already
// sent stays in force, as CredentialsStayAsFirstSentUntilDiscarded shows.
class CurlHttpClientTest : public ::testing::Test {
 protected:
  void SetUpForController(const std::string& password = "secret") {
    PrepareForController(client_.Settings(), "admin", password);
  }
  CurlHttpClient client_;
};

TEST_F(CurlHttpClientTest, GetBeforeSetUpSendsNoCredentials) {
  RawListener listener({OkReply("<html>status</html>")});
  EXPECT_EQ(client_.Get(listener.Url("/index.htm")), "<html>status</html>");

  const Head head = Split(listener.Requests().at(0).bytes);
  EXPECT_EQ(head.requestLine, "GET /index.htm HTTP/1.0");
  // The whole set is compared, so a header added by the client or by libcurl fails the test just
  // as a lost one does.
  EXPECT_EQ(head.headers,
            (std::set<std::string>{HostLine(listener.Port()), "Accept: text/html, */*",
                                   "User-Agent: Mozilla/3.1 (compatible)"}));
  EXPECT_EQ(head.body, "");
}

// The credentials go out with the very first request; the listener never asks for them with a 401.
TEST_F(CurlHttpClientTest, GetAfterSetUpSendsBasicCredentialsUnasked) {
  RawListener listener({OkReply("ok")});
  SetUpForController();
  client_.Get(listener.Url("/outlet?3=OFF"));

  const Head head = Split(listener.Requests().at(0).bytes);
  EXPECT_EQ(head.requestLine, "GET /outlet?3=OFF HTTP/1.0");
  EXPECT_EQ(head.headers,
            (std::set<std::string>{HostLine(listener.Port()), "Accept: text/html, */*", kSetUpAgent,
                                   "Authorization: Basic YWRtaW46c2VjcmV0"}));
}

TEST_F(CurlHttpClientTest, FormPostEncodesEachLine) {
  RawListener listener({OkReply("ok")});
  SetUpForController();
  // Only the value after "=" is encoded: spaces become "+", the comma %2C, dots stay. The lines
  // are then joined with "&" in the order given.
  client_.Post(listener.Url("/userlinks.cgi"),
               {"lnkdesc3=Product Information", "lnkdesc4=Halvorn, Inc.", "ipaddr=192.168.0.100"});

  const Head head = Split(listener.Requests().at(0).bytes);
  const std::string body =
      "lnkdesc3=Product+Information&lnkdesc4=Halvorn%2C+Inc.&ipaddr=192.168.0.100";
  EXPECT_EQ(head.requestLine, "POST /userlinks.cgi HTTP/1.0");
  EXPECT_EQ(head.headers,
            (std::set<std::string>{HostLine(listener.Port()), "Accept: text/html, */*", kSetUpAgent,
                                   "Authorization: Basic YWRtaW46c2VjcmV0",
                                   "Content-Type: application/x-www-form-urlencoded",
                                   "Content-Length: " + std::to_string(body.size())}));
  EXPECT_EQ(head.body, body);
}

TEST_F(CurlHttpClientTest, EmptyFormPostsEmptyBody) {
  RawListener listener({OkReply("ok")});
  client_.Post(listener.Url("/userlinks.cgi"), {});
  const Head head = Split(listener.Requests().at(0).bytes);
  // The length is announced even when it is 0, so the receiver need not wait for a body.
  EXPECT_TRUE(head.headers.contains("Content-Length: 0"));
  EXPECT_EQ(head.body, "");
}

TEST_F(CurlHttpClientTest, PortEightyAndEmptyPortLeaveThePortOutOfHost) {
  std::unique_ptr<RawListener> listener;
  try {
    // Binding port 80 may need special rights, or the port may be taken, so failure skips the
    // test. The pointer lets the listener be made inside the try block and used after it.
    listener = std::make_unique<RawListener>(std::vector<RawReply>{OkReply("ok")}, 80);
  } catch (const std::runtime_error&) {
    GTEST_SKIP() << "port 80 on 127.0.0.1 is not available here";
  }
  for (const char* port : {"80", ""}) {
    client_.Get(ControllerUrl("127.0.0.1", port) + "/index.htm");
  }
  ASSERT_EQ(listener->Requests().size(), 2u);
  for (const auto& request : listener->Requests()) {
    EXPECT_TRUE(Split(request.bytes).headers.contains("Host: 127.0.0.1")) << request.bytes;
  }
}

TEST_F(CurlHttpClientTest, CredentialsStayAsFirstSentUntilDiscarded) {
  // One scripted reply serves all three requests: the listener goes on giving its last reply once
  // the list is used up.
  RawListener listener({OkReply("ok")});
  SetUpForController("old");
  client_.Get(listener.Url());
  SetUpForController("new");  // a later set-up alone does not touch the state
  client_.Get(listener.Url());
  client_.DiscardAuthentication();
  client_.Get(listener.Url());

  const auto requests = listener.Requests();
  ASSERT_EQ(requests.size(), 3u);
  // The second request still carries "old" although the settings already say "new"; only
  // discarding makes the client read the settings again.
  EXPECT_EQ(AuthorizationOf(requests[0].bytes), BasicAuthorization("admin", "old"));
  EXPECT_EQ(AuthorizationOf(requests[1].bytes), BasicAuthorization("admin", "old"));
  EXPECT_EQ(AuthorizationOf(requests[2].bytes), BasicAuthorization("admin", "new"));
}

TEST_F(CurlHttpClientTest, CookiesAreSentBack) {
  RawListener listener({OkReply("one", "Set-Cookie: session=abc; Path=/\r\n"), OkReply("two")});
  client_.Get(listener.Url("/index.htm"));
  client_.Get(listener.Url("/support.htm"));
  // Only name and value come back; the Path attribute is for the client's own use.
  EXPECT_TRUE(Split(listener.Requests().at(1).bytes).headers.contains("Cookie: session=abc"));
}

TEST_F(CurlHttpClientTest, RefusedReplyFailsWithTheControllersStatusLine) {
  struct Case {
    std::string reply;
    std::string message;
  } const cases[] = {
      {"HTTP/1.0 404 Not Found\r\n\r\n", "HTTP/1.0 404 Not Found"},
      {"HTTP/1.0 403 Forbidden\r\nContent-Type: text/html\r\n\r\nno", "HTTP/1.0 403 Forbidden"},
      {"HTTP/1.1 500 Internal Server Error\r\n\r\n", "HTTP/1.1 500 Internal Server Error"},
      {"HTTP/1.0 302 Found\r\n\r\n", "HTTP/1.0 302 Found"},  // a redirect with nowhere to go
      {"HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"c\"\r\n\r\n",
       "HTTP/1.0 401 Unauthorized"},
  };
  // The same client goes through all cases, each with a listener of its own. The request count
  // matters most for the 401: the credentials were already sent, so asking again with the same
  // ones would gain nothing.
  for (const auto& c : cases) {
    RawListener listener({RawReply{c.reply}});
    SetUpForController();
    EXPECT_EQ(FailureOf(client_, listener.Url("/index.htm")), c.message);
    EXPECT_EQ(listener.Requests().size(), 1u) << c.message << " was asked again";
  }
}

TEST_F(CurlHttpClientTest, NetworkFailuresReadAsSentences) {
  // Short limits keep the test quick, as two of the cases below run until they expire.
  client_.Settings().connectTimeout = std::chrono::milliseconds(300);
  client_.Settings().readTimeout = std::chrono::milliseconds(300);

  // A port with nobody listening refuses at once, which must read differently from the full
  // backlog below, where the connection attempt gets no answer at all.
  const int refused = test::UnusedLoopbackPort();
  EXPECT_EQ(FailureOf(client_, "http://127.0.0.1:" + std::to_string(refused) + "/"),
            "Cannot connect to the controller at 127.0.0.1 port " + std::to_string(refused) +
                ": the connection was refused.");

  test::FullBacklogListener full;
  EXPECT_EQ(FailureOf(client_, "http://127.0.0.1:" + std::to_string(full.Port()) + "/"),
            "No answer from the controller at 127.0.0.1 port " + std::to_string(full.Port()) +
                ": the connection attempt timed out.");

  // Here the connection succeeds and only the reply is missing, so the read time-out applies and
  // its value appears in the message.
  RawListener silent({test::SilentReply()});
  EXPECT_EQ(FailureOf(client_, silent.Url()), "The controller at 127.0.0.1 port " +
                                                  std::to_string(silent.Port()) +
                                                  " did not answer within 300 ms.");

  // What a controller that speaks https does with a plain request: the sentence says what to try.
  RawListener mute({RawReply{""}});
  const std::string port = std::to_string(mute.Port());
  EXPECT_EQ(FailureOf(client_, mute.Url()),
            "The controller at 127.0.0.1 port " + port +
                " closed the connection without answering; if it speaks https, give its address "
                "as https://127.0.0.1:" +
                port + ".");

  // 100 bytes are announced but only the 5 of "short" arrive before the connection closes. The
  // partial body must not be returned as if it were the page.
  RawListener cut({RawReply{"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nshort"}});
  EXPECT_EQ(FailureOf(client_, cut.Url()), "The connection to the controller at 127.0.0.1 port " +
                                               std::to_string(cut.Port()) +
                                               " was dropped before the reply was complete.");

  // 99999 is beyond the highest port, 65535, so the address itself is at fault and is quoted in
  // full.
  EXPECT_EQ(FailureOf(client_, "http://127.0.0.1:99999/"),
            "\"http://127.0.0.1:99999/\" is not a usable controller address.");
}

TEST_F(CurlHttpClientTest, ATricklingControllerMeetsTheLimitOfTheWholeRequest) {
  // Every header line comes well within the read time-out, even at Windows' coarse sleeps (17
  // bytes of the status line, 10 ms apart, take 270 ms there); the lines never end.
  client_.Settings().readTimeout = std::chrono::milliseconds(500);
  // With a read time-out of 500 ms the whole request may take 2 s. That second limit is needed
  // because the read time-out starts afresh with incoming data and would never expire here.
  EXPECT_EQ(RequestTimeLimit(client_.Settings()), std::chrono::milliseconds(2000));
  std::string endless = "HTTP/1.0 200 OK\r\n";
  while (endless.size() < 400) endless += "X: y\r\n";
  // The text grows to 401 bytes (17 for the status line and 64 lines of 6), which at 10 ms a byte
  // take about 4 s, twice the limit.
  RawListener trickling({RawReply{endless, false, false, std::chrono::milliseconds(0),
                                  std::chrono::milliseconds(10)}});
  EXPECT_EQ(FailureOf(client_, trickling.Url()), "The controller at 127.0.0.1 port " +
                                                     std::to_string(trickling.Port()) +
                                                     " did not finish its reply within 2 s.");
  EXPECT_EQ(RequestTimeLimit(HttpClientSettings{}), std::chrono::seconds(60));
  HttpClientSettings none;
  none.readTimeout = std::chrono::milliseconds(0);
  EXPECT_EQ(RequestTimeLimit(none), std::chrono::seconds(60)) << "no setting switches it off";
}

// Replies that go wrong in their headers are named for what they are, not for the user's address
// or a dropped connection.
TEST_F(CurlHttpClientTest, BadHeadersAreNamedForWhatTheyAre) {
  // The redirect target holds a control byte and a space. The message shows the control byte as
  // \x01, so what the controller sends cannot act on the user's terminal.
  RawListener badRedirect(
      {RawReply{"HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1:1/\x01x y\r\n\r\n"}});
  EXPECT_EQ(FailureOf(client_, badRedirect.Url()),
            "The controller at 127.0.0.1 port " + std::to_string(badRedirect.Port()) +
                " redirected to \"http://127.0.0.1:1/\\x01x y\", which is not a usable address.");
  std::string endless = "HTTP/1.0 200 OK\r\n";
  while (endless.size() < 200 * 1024) endless += "X-Padding: " + std::string(100, 'y') + "\r\n";
  // A little over 200 KiB of headers, well past the 64 KiB that the message names. The limit on
  // the reply body does not cover this, as no body has begun.
  RawListener huge({RawReply{endless}});
  EXPECT_EQ(FailureOf(client_, huge.Url()),
            "The controller's reply headers are longer than 64 KiB and were not read.");
}

TEST_F(CurlHttpClientTest, AReplyThatIsNotHttpIsCalledSo) {
  // One reply is binary, the other a bare page with no status line, as HTTP/0.9 servers sent it.
  // Neither may be passed on as a body.
  for (const std::string reply : {"\x16\x03\x01garbage\r\n\r\n", "<html>0.9 page</html>"}) {
    RawListener listener({RawReply{reply}});
    EXPECT_EQ(FailureOf(client_, listener.Url()), "The controller at 127.0.0.1 port " +
                                                      std::to_string(listener.Port()) +
                                                      " answered with something that is not HTTP.")
        << reply;
  }
}

TEST_F(CurlHttpClientTest, ReplyBodyIsCapped) {
  client_.Settings().maxReplyBytes = 1000;
  // The limit is inclusive: 1000 bytes pass and 1001 fail as a whole, with no shortened body
  // returned.
  RawListener listener({OkReply(std::string(1000, 'x')), OkReply(std::string(1001, 'x'))});
  EXPECT_EQ(client_.Get(listener.Url()).size(), 1000u);
  EXPECT_EQ(FailureOf(client_, listener.Url()),
            "The controller's reply is larger than 1000 bytes and was not read.");
  EXPECT_EQ(HttpClientSettings{}.maxReplyBytes, 1u << 20);
}

TEST_F(CurlHttpClientTest, RedirectsAreFollowedWithoutLeakingCredentials) {
  // A different host name and a different port, although both names lead to the same machine. The
  // first Get uses up two replies, the redirect and "home"; the second Get meets the redirect to
  // this listener.
  RawListener elsewhere({OkReply("elsewhere")});
  RawListener listener({RawReply{"HTTP/1.0 302 Found\r\nLocation: /index.htm\r\n\r\n"},
                        OkReply("home"),
                        RawReply{"HTTP/1.0 302 Found\r\nLocation: http://localhost:" +
                                 std::to_string(elsewhere.Port()) + "/x\r\n\r\n"}});
  SetUpForController();
  EXPECT_EQ(client_.Get(listener.Url("/")), "home");
  // A redirect within the same host and port keeps the credentials, or the controller would refuse
  // the page it had pointed to.
  EXPECT_EQ(AuthorizationOf(listener.Requests().at(1).bytes), "Basic YWRtaW46c2VjcmV0");

  EXPECT_EQ(client_.Get(listener.Url("/")), "elsewhere");
  ASSERT_EQ(elsewhere.Requests().size(), 1u);
  // Away from the controller's own address they must be dropped, as another server would otherwise
  // receive the password.
  EXPECT_EQ(AuthorizationOf(elsewhere.Requests()[0].bytes), "");
}

TEST_F(CurlHttpClientTest, EndlessRedirectsStopAtTheLimit) {
  RawListener listener({RawReply{"HTTP/1.0 302 Found\r\nLocation: /again\r\n\r\n"}});
  EXPECT_EQ(FailureOf(client_, listener.Url()),
            "The controller redirected the request more than 10 times.");
  // The first request and 10 followed redirects make 11; the next redirect ends it.
  EXPECT_EQ(listener.Requests().size(), 11u);
}

TEST_F(CurlHttpClientTest, KeepResponsiveHookRunsWhileWaitingAndCanAbort) {
  // The reply is held back for 200 ms so that the hook has time to run while the client waits.
  RawListener slow({RawReply{OkReply("late").bytes, false, false, std::chrono::milliseconds(200)}});
  int calls = 0;
  client_.SetKeepResponsive([&] { ++calls; });
  EXPECT_EQ(client_.Get(slow.Url()), "late");
  EXPECT_GT(calls, 0);

  RawListener silent({test::SilentReply()});
  std::string nested;
  client_.SetKeepResponsive([&] {
    // Runs inside the outer request on the same client. The nested call has to come before Abort,
    // and its refusal must leave the outer request intact for Abort to end.
    nested = FailureOf(client_, silent.Url());  // a second request is refused, not interleaved
    client_.Abort();
  });
  EXPECT_EQ(FailureOf(client_, silent.Url()), "The request to the controller was cancelled.");
  EXPECT_EQ(nested, "Another request to the controller is still under way.");
  EXPECT_FALSE(client_.Connected()) << "an abandoned request leaves no connection behind";

  RawListener listener({OkReply("late")});
  client_.SetKeepResponsive(nullptr);
  // Unlike the Abort above, Stop is called with no request under way and still holds for the next
  // one, which fails before anything reaches the listener.
  client_.Stop();
  EXPECT_EQ(FailureOf(client_, listener.Url()), "The request to the controller was cancelled.");
  EXPECT_TRUE(listener.Requests().empty()) << "a stopped client sends nothing more";
}

TEST_F(CurlHttpClientTest, OneConnectionIsReusedUntilClosed) {
  // The second field keeps the connection open after the reply. The Content-Length is then
  // essential, as the client cannot take a close as the end of the body.
  const RawReply keepAlive{
      "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 2\r\n\r\nok", true};
  RawListener listener({keepAlive});
  client_.Get(listener.Url("/a"));
  EXPECT_TRUE(client_.Connected());
  client_.Get(listener.Url("/b"));
  client_.Disconnect();
  EXPECT_FALSE(client_.Connected());
  client_.Get(listener.Url("/c"));

  const auto requests = listener.Requests();
  ASSERT_EQ(requests.size(), 3u);
  // connection numbers the connections the listener accepted, from 0. The first two requests share
  // one, and the third, made after Disconnect, needs a new one.
  EXPECT_EQ(requests[0].connection, 0);
  EXPECT_EQ(requests[1].connection, 0);
  EXPECT_EQ(requests[2].connection, 1);
}

TEST_F(CurlHttpClientTest, ResetDuringARequestWaitsForItsEnd) {
  // Held back for 100 ms so that the hook runs while the request is still under way.
  RawListener listener(
      {RawReply{"HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 2\r\n\r\nok", true,
                false, std::chrono::milliseconds(100)}});
  SetUpForController("old");
  bool reset = false;
  client_.SetKeepResponsive([&] {
    // The hook is called repeatedly during the wait; the changes are to be made once.
    if (reset) return;
    reset = true;  // what typing into a connection field does mid-request
    client_.Disconnect();
    client_.DiscardAuthentication();
    SetUpForController("new");
  });
  // The running request still completes. Disconnect and DiscardAuthentication take effect when it
  // ends: the connection is gone although the reply allowed keeping it, and the next request
  // carries the new password.
  EXPECT_EQ(client_.Get(listener.Url()), "ok");
  EXPECT_TRUE(reset);
  EXPECT_FALSE(client_.Connected());

  client_.SetKeepResponsive(nullptr);
  client_.Get(listener.Url());
  EXPECT_EQ(AuthorizationOf(listener.Requests().at(1).bytes), BasicAuthorization("admin", "new"));
}

TEST_F(CurlHttpClientTest, Utf8RepliesAreNarrowedToTheCodePage) {
  // The X-Charset header is no charset declaration, so the first body comes back untouched. The
  // second reply declares UTF-8 in its Content-Type, and é and the euro sign shrink to the 1252
  // bytes E9 and 80.
  RawListener listener({OkReply("Caf\xC3\xA9 \xE2\x82\xAC", "X-Charset: none\r\n"),
                        RawReply{"HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=UTF-8\r\n"
                                 "\r\nCaf\xC3\xA9 \xE2\x82\xAC"}});
  EXPECT_EQ(client_.Get(listener.Url()), "Caf\xC3\xA9 \xE2\x82\xAC");  // byte for byte
  EXPECT_EQ(client_.Get(listener.Url()), "Caf\xE9 \x80");
}

#ifndef _WIN32
// A program out of file descriptors cannot make a socket: that is said as what it is, never as
// the controller refusing (monitoring would see a healthy controller as down).
TEST(OutOfFilesTest, NoSocketLeftIsSaidAsSuchNotAsARefusal) {
  test::RawListener controller({test::OkReply("x")});
  // Carries the child's failure message back to the parent, where the check is made.
  int said[2];
  ASSERT_EQ(pipe(said), 0);
  // The file limit is lowered in a child process, so the test program keeps its own. The fork
  // copies only the calling thread, so the listener goes on answering from the parent.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    CurlHttpClient client;
    // A request that goes well and one that fails while files are left: the undefined-behaviour
    // checker of a sanitized build learns the types here, as checking one later takes a pipe.
    for (const std::string& url : {controller.Url("/"), std::string("http://127.0.0.1:1/")}) {
      try {
        client.Get(url);
      } catch (const HttpError&) {
      }
    }
    // dup returns the lowest free number, so all below it are in use. With that number as the
    // limit no new descriptor can be had: if 0 to 6 are open, dup gives 7, and a limit of 7 allows
    // only 0 to 6. It is closed again because only its number is needed.
    const int lowestFree = dup(0);
    close(lowestFree);
    rlimit limit{};
    // Read first so that the hard limit is passed back unchanged; only the soft limit is lowered.
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(lowestFree);
    setrlimit(RLIMIT_NOFILE, &limit);
    std::string failure = "no failure";
    try {
      client.Get(controller.Url("/"));
    } catch (const HttpError& e) {
      failure = e.what();
    }
    // Works at the limit too, as the pipe is already open and no new descriptor is needed.
    [[maybe_unused]] const auto written = write(said[1], failure.data(), failure.size());
    // Leaves at once, without running exit handlers or destructors on the child's copy of the
    // parent's state, and without going on into the remaining tests.
    _exit(0);
  }
  // The parent's own copy of the write end must go, or the read below would never see the end of
  // the data and would wait for ever.
  close(said[1]);
  std::string failure;
  char buffer[512];
  // Ends at 0, when the child has exited and its write end is closed, or at -1 on an error. The
  // message may arrive in several pieces, so they are appended.
  for (ssize_t n; (n = read(said[0], buffer, sizeof buffer)) > 0;) {
    failure.append(buffer, static_cast<std::size_t>(n));
  }
  close(said[0]);
  // Collects the finished child so that it does not stay behind as a zombie. Its exit status is
  // not used; the text from the pipe decides the test.
  waitpid(child, nullptr, 0);
  EXPECT_EQ(failure, "Cannot connect to the controller at 127.0.0.1 port " +
                         std::to_string(controller.Port()) +
                         ": no socket could be made for it: too many open files.");
}
#endif

}  // namespace
}  // namespace zvk
