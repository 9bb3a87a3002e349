/*
 * Checks how typed controller addresses are split into scheme, host and port, put together again
 * as a base URL, or refused with a message for the user. ParseControllerAddress and ParsePort
 * report bad input as AddressError; ControllerUrl, which joins an address with a separate port
 * field, reports a conflict as HttpError. Messages are compared word for word, so a change of
 * wording has to be made here too.
 */
#include <gtest/gtest.h>

#include "link/ControllerAddress.h"
#include "link/ControllerUrl.h"
#include "link/HttpClient.h"

namespace zvk {
namespace {

TEST(ControllerAddressTest, ReadsEveryFormAUserTypes) {
  // Port 0 stands for "none given", and PortOrDefault then supplies 80 for http or 443 for https.
  // The scheme is read in either case and a lone trailing slash is dropped. Without brackets an
  // IPv6 address is taken whole: in "fe80::1:2" the 2 belongs to the host and is not a port.
  const struct {
    const char* text;
    ControllerAddress address;
    const char* base;
  } cases[] = {
      {"127.0.0.1", {"http", "127.0.0.1", 0}, "http://127.0.0.1:80"},
      {"127.0.0.1:8080", {"http", "127.0.0.1", 8080}, "http://127.0.0.1:8080"},
      {"rack-1.example", {"http", "rack-1.example", 0}, "http://rack-1.example:80"},
      {"[::1]:8443", {"http", "::1", 8443}, "http://[::1]:8443"},
      {"[::1]", {"http", "::1", 0}, "http://[::1]:80"},
      {"::1", {"http", "::1", 0}, "http://[::1]:80"},
      {"fe80::1:2", {"http", "fe80::1:2", 0}, "http://[fe80::1:2]:80"},
      {"http://127.0.0.1", {"http", "127.0.0.1", 0}, "http://127.0.0.1:80"},
      {"HTTP://127.0.0.1:81/", {"http", "127.0.0.1", 81}, "http://127.0.0.1:81"},
      {"https://rack1", {"https", "rack1", 0}, "https://rack1:443"},
      {"https://[::1]:9443", {"https", "::1", 9443}, "https://[::1]:9443"},
  };
  for (const auto& c : cases) {
    const ControllerAddress address = ParseControllerAddress(c.text);
    EXPECT_EQ(address, c.address) << c.text;
    // The host is stored without brackets, so BaseUrl has to put them back around an IPv6 address,
    // or its colons would run into the port.
    EXPECT_EQ(address.BaseUrl(address.PortOrDefault()), c.base) << c.text;
  }
}

TEST(ControllerAddressTest, RefusesWhatNamesNoController) {
  // The text is a std::string so that the row with an embedded NUL keeps all 8 bytes; the message
  // shows that byte as \x00. For an address with credentials the message leaves the input out,
  // which keeps the password off the screen.
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"",
       "\"\" is not a controller address: use a host name or IP address, optionally with "
       ":port, http:// or https://."},
      {"http://",
       "\"http://\" is not a controller address: use a host name or IP address, "
       "optionally with :port, http:// or https://."},
      {"ftp://rack",
       "\"ftp://rack\" is not a controller address: only http:// and https:// are "
       "spoken."},
      {"rack:99999", "\"99999\" is not a port: use 1 to 65535."},
      {"rack:0", "\"0\" is not a port: use 1 to 65535."},
      {"rack:-5", "\"-5\" is not a port: use 1 to 65535."},
      {"rack:", "\"\" is not a port: use 1 to 65535."},
      {"http://rack/index.htm",
       "\"http://rack/index.htm\" is not a controller address: leave "
       "out the page; zvk asks for the pages itself."},
      {"http://admin:pw@rack",
       "The address carries a user name or password: give them with --user and the password "
       "options instead."},
      {std::string("rack\0one", 8),
       "\"rack\\x00one\" is not a controller address: use a host name or IP address, "
       "optionally with :port, http:// or https://."},
      {"rack one",
       "\"rack one\" is not a controller address: use a host name or IP address, "
       "optionally with :port, http:// or https://."},
      {"[::1",
       "\"[::1\" is not a controller address: use a host name or IP address, optionally "
       "with :port, http:// or https://."},
  };
  for (const auto& c : cases) {
    try {
      ParseControllerAddress(c.text);
      // Reached only if parsing did not throw; without it an accepted address would pass the test
      // unnoticed.
      ADD_FAILURE() << "accepted " << c.text;
    } catch (const AddressError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.text;
    }
  }
  EXPECT_EQ(ParsePort("65535"), 65535);
  EXPECT_THROW(ParsePort("65536"), AddressError);
  // Digits only: a leading plus sign is refused although common number conversions accept it.
  EXPECT_THROW(ParsePort("+80"), AddressError);
}

// The window's address field takes the same forms; a plain host joins the port field verbatim.
TEST(ControllerAddressTest, TheWindowsAddressFieldTakesTheSameForms) {
  const struct {
    const char* address;
    const char* port;
    const char* url;
  } cases[] = {
      {"127.0.0.1", "8080", "http://127.0.0.1:8080"},
      {"127.0.0.1:8080", "", "http://127.0.0.1:8080"},
      {"127.0.0.1:8080", "8080", "http://127.0.0.1:8080"},
      {"https://rack", "8443", "https://rack:8443"},
      {"https://rack", "", "https://rack:"},
      {"::1", "80", "http://[::1]:80"},
  };
  for (const auto& c : cases) EXPECT_EQ(ControllerUrl(c.address, c.port), c.url) << c.address;
  try {
    // 8080 against 80: neither wins silently, and the message names both.
    ControllerUrl("127.0.0.1:8080", "80");
    ADD_FAILURE() << "two ports accepted";
  } catch (const HttpError& e) {
    EXPECT_STREQ(e.what(),
                 "The address names port 8080 and the port field 80: leave one of "
                 "them out.");
  }
}

}  // namespace
}  // namespace zvk
