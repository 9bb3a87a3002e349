#include <gtest/gtest.h>

#include "link/CodePage.h"

namespace zvk {
namespace {

struct NarrowCase {
  const char* name;
  std::string utf8;
  std::string cp1252;
  std::string latin1;
};

TEST(CodePageTest, NarrowsUtf8) {
  const NarrowCase cases[] = {
      {"ascii", "Outlet 1", "Outlet 1", "Outlet 1"},
      {"latin letter", "Caf\xC3\xA9", "Caf\xE9", "Caf\xE9"},
      {"euro sign only in 1252", "\xE2\x82\xAC", "\x80", "?"},
      {"curly quotes", "\xE2\x80\x9Cx\xE2\x80\x9D", "\x93x\x94", "?x?"},
      {"outside both", "\xE6\x97\xA5", "?", "?"},
      {"stray byte",
       "a\xFF"
       "b",
       "a?b", "a?b"},
      {"cut sequence", "a\xC3", "a?", "a?"},
      {"overlong slash", "\xC0\xAF", "??", "??"},
      {"C1 control", "\xC2\x81", "?", "\x81"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252) << c.name;
    EXPECT_EQ(Utf8ToLatin1(c.utf8), c.latin1) << c.name;
  }
}

TEST(CodePageTest, CountsCharactersNotBytes) {
  EXPECT_EQ(Utf8Length(""), 0u);
  EXPECT_EQ(Utf8Length("127.0.0.001"), 11u);
  EXPECT_EQ(Utf8Length("caf\xC3\xA9 \xE2\x82\xAC"), 6u);
}

TEST(CodePageTest, WidensEveryByteAndNarrowsItBack) {
  for (int byte = 1; byte < 256; ++byte) {
    const std::string one(1, static_cast<char>(byte));
    const std::string wide = Cp1252ToUtf8(one);
    const bool undefined =
        byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
    EXPECT_EQ(Utf8ToCp1252(wide), undefined ? "?" : one) << "byte " << byte;
  }
  EXPECT_EQ(Cp1252ToUtf8("\x80"), "\xE2\x82\xAC");
}

}  // namespace
}  // namespace zvk
