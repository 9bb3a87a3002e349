/*
 * Checks how address and port are joined into a URL, and how a user name and password become a
 * Basic authorization value by way of Base64.
 */
#include <gtest/gtest.h>

#include "link/Base64.h"
#include "link/ControllerUrl.h"

namespace zvk {
namespace {

TEST(ControllerUrlTest, JoinsAddressAndPortVerbatim) {
  struct Case {
    const char* address;
    const char* port;
    const char* url;
  } const cases[] = {
      {"127.0.0.1", "8080", "http://127.0.0.1:8080"},
      {"127.0.0.1", "80", "http://127.0.0.1:80"},
      {"127.0.0.1", "", "http://127.0.0.1:"},
      {" controller.test ", " 80", "http:// controller.test : 80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ControllerUrl(c.address, c.port), c.url) << c.address << "|" << c.port;
  }
}

TEST(ControllerUrlTest, Base64PadsEveryLength) {
  // Lengths 0 to 3 cover each padding case. The last input has the high bit set in its bytes,
  // which a signed char would get wrong.
  EXPECT_EQ(Base64Encode(""), "");
  EXPECT_EQ(Base64Encode("a"), "YQ==");
  EXPECT_EQ(Base64Encode("ab"), "YWI=");
  EXPECT_EQ(Base64Encode("abc"), "YWJj");
  EXPECT_EQ(Base64Encode("\xFF\xFE\xFD"), "//79");
}

TEST(ControllerUrlTest, BasicCredentialsAreLatin1Bytes) {
  EXPECT_EQ(BasicAuthorization("admin", "secret"), "Basic YWRtaW46c2VjcmV0");
  // The ä shrinks from two UTF-8 bytes to the single byte E4 before encoding; the euro sign,
  // absent from Latin-1, is sent as "?" (Pw==).
  EXPECT_EQ(BasicAuthorization("admin", "p\xC3\xA4ss"), "Basic YWRtaW46cORzcw==");
  EXPECT_EQ(BasicAuthorization("admin", "\xE2\x82\xAC"), "Basic YWRtaW46Pw==");
  EXPECT_EQ(BasicAuthorization("", ""), "Basic Og==");
}

}  // namespace
}  // namespace zvk
