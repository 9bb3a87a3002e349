// https:// controllers against the simulator serving a certificate made for the test.
#include <gtest/gtest.h>

#include "SimServer.h"
#include "link/CurlHttpClient.h"
#include "support/TestCertificates.h"

namespace zvk {
namespace {

class TlsTest : public ::testing::Test {
 protected:
  // The certificates are made once and shared by the tests of the suite. Serve reads them through
  // the static pointer, so it works just between this call and TearDownTestSuite.
  static void SetUpTestSuite() { certificates_ = new test::TestCertificates(); }
  static void TearDownTestSuite() { delete certificates_; }

  // Every server gets the same private key whichever certificate it presents, so each certificate
  // passed in must belong to that key. The server lasts as long as the returned pointer, which the
  // caller must hold while it makes requests.
  static std::unique_ptr<sim::SimServer> Serve(const std::filesystem::path& certificate) {
    auto server = std::make_unique<sim::SimServer>(sim::SimConfig{
        9, "admin", "secret", std::chrono::seconds(3), certificate, certificates_->key});
    server->Start();
    return server;
  }
  static std::string Url(const sim::SimServer& server) {
    return "https://127.0.0.1:" + std::to_string(server.Port()) + "/index.htm";
  }
  // What a status page request under these settings gives: "ok" or the failure.
  static std::string Outcome(const std::string& url, const TlsSettings& tls) {
    // A new client for each call keeps connections and TLS settings from carrying over from one
    // case to the next.
    CurlHttpClient client;
    PrepareForController(client.Settings(), "admin", "secret");
    client.Settings().tls = tls;
    try {
      // The state comment marks a real status page, so another page that arrives without an error
      // does not count as "ok".
      return client.Get(url).find("<!-- state=") != std::string::npos ? "ok" : "no status page";
    } catch (const HttpError& e) {
      return e.what();
    }
  }

  static test::TestCertificates* certificates_;
};

test::TestCertificates* TlsTest::certificates_ = nullptr;

TEST_F(TlsTest, TheControllerMustProveItself) {
  const auto server = Serve(certificates_->certificate);
  const auto wrongHost = Serve(certificates_->wrongHost);
  const std::string where = "The controller at 127.0.0.1 port " + std::to_string(server->Port());
  const std::string authority = certificates_->authority.string();
  const struct {
    const char* name;
    const std::string url;
    // The values are given in order: authority file, pinned public key, and whether to go without
    // the check.
    TlsSettings tls;
    std::string outcome;  // "ok", or how the failure begins
  } cases[] = {
      {"trusted authority", Url(*server), {authority, "", false}, "ok"},
      {"unknown authority", Url(*server), {}, where + " failed the certificate check: "},
      {"another host's certificate",
       Url(*wrongHost),
       {authority, "", false},
       "The controller at 127.0.0.1 port " + std::to_string(wrongHost->Port()) +
           " failed the certificate check: "},
      {"pinned key", Url(*server), {"", certificates_->pin, false}, "ok"},
      {"pinned key and authority", Url(*server), {authority, certificates_->pin, false}, "ok"},
      {"another key pinned",
       Url(*server),
       {"", certificates_->otherPin, false},
       where + " does not have the pinned public key; it may not be the controller you meant."},
      {"insecure", Url(*server), {"", "", true}, "ok"},
      {"missing authority file",
       Url(*server),
       {"/nonexistent/zvk-authority.pem", "", false},
       "The certificate authority file \"/nonexistent/zvk-authority.pem\" cannot be used: "},
  };
  for (const auto& c : cases) {
    const std::string outcome = Outcome(c.url, c.tls);
    // Compares just the beginning, because the expected texts that end in a colon are followed by
    // details the table leaves out.
    EXPECT_TRUE(outcome.starts_with(c.outcome)) << c.name << ": " << outcome;
  }
}

// A secure controller that sends the request to a plain address is not followed, and the
// failure says so rather than blaming the reply.
TEST_F(TlsTest, ARedirectToAPlainAddressIsRefusedForWhatItIs) {
  const auto server = Serve(certificates_->certificate);
  const std::string plain = "http://127.0.0.1:" + std::to_string(server->Port()) + "/index.htm";
  // The plain address names the secure server's own port, so a client that followed it would not
  // produce the message expected below.
  server->SetRedirect("/index.htm", plain);
  // The insecure setting takes the certificate check out of play, which leaves the redirect as the
  // reason for the failure.
  EXPECT_EQ(Outcome(Url(*server), {"", "", true}),
            "The controller at 127.0.0.1 port " + std::to_string(server->Port()) +
                " redirected to the plain address " + plain +
                ": a secure controller is never followed to an unsecured one.");
}

}  // namespace
}  // namespace zvk
