/*
 * Compares what FormBody makes of lists of "name=value" lines with a table of expected form
 * bodies, covering the joins, the escapes and the empty list.
 */
#include <gtest/gtest.h>

#include "link/FormEncoding.h"

namespace zvk {
namespace {

// In "x=a=b" the first = stays as the separator and the second belongs to the value, so it becomes
// %3D. A line without = is encoded whole, which turns the & of "a b&c" into %26.
TEST(FormEncodingTest, EncodesFieldLists) {
  struct Case {
    const char* name;
    std::vector<std::string> fields;
    std::string body;
  } const cases[] = {
      {"space becomes plus", {"lnkdesc3=Product Information"}, "lnkdesc3=Product+Information"},
      {"comma", {"lnkdesc4=Halvorn, Inc."}, "lnkdesc4=Halvorn%2C+Inc."},
      {"dots stay", {"ipaddr=192.168.0.100"}, "ipaddr=192.168.0.100"},
      {"web address",
       {"lnkhref1=http://example.test/5.html"},
       "lnkhref1=http%3A%2F%2Fexample.test%2F5.html"},
      {"three lines, two joins", {"a=1", "b=2", "c=3"}, "a=1&b=2&c=3"},
      {"empty value", {"password=", "uid=0"}, "password=&uid=0"},
      {"only the first = splits", {"x=a=b"}, "x=a%3Db"},
      {"line without =", {"a b&c"}, "a+b%26c"},
      {"kept marks", {"k=*-._~"}, "k=*-._%7E"},
      {"UTF-8 bytes in upper-case hex", {"n=Caf\xC3\xA9"}, "n=Caf%C3%A9"},
      {"empty list", {}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FormBody(c.fields), c.body) << c.name;
}

}  // namespace
}  // namespace zvk
