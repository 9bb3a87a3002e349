/*
 * Checks the conversions between UTF-8 and the single-byte code pages Windows-1252 and Latin-1,
 * the character count of UTF-8 text, and the escaping of control characters for display. Most
 * tests walk a table of inputs and expected bytes and print the row's name on a mismatch. The
 * tests share no state, so their order does not matter.
 */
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
      {"undefined byte's C1 control", "\xC2\x81", "\x81", "\x81"},
      {"C1 control with a 1252 meaning", "\xC2\x80", "?", "\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252) << c.name;
    EXPECT_EQ(Utf8ToLatin1(c.utf8), c.latin1) << c.name;
  }
}

TEST(CodePageTest, CountsCharactersNotBytes) {
  EXPECT_EQ(Utf8Length(""), 0u);
  EXPECT_EQ(Utf8Length("127.0.0.001"), 11u);
  // Three letters, the two-byte é, a space and the three-byte euro sign: 6 characters in 9 bytes.
  EXPECT_EQ(Utf8Length("caf\xC3\xA9 \xE2\x82\xAC"), 6u);
}

TEST(CodePageTest, WidensEveryByteAndNarrowsItBack) {
  // Widening must lose nothing, the five undefined 1252 bytes included, or the way back would give
  // "?".
  for (int byte = 1; byte < 256; ++byte) {
    const std::string one(1, static_cast<char>(byte));
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(one)), one) << "byte " << byte;
  }
  EXPECT_EQ(Cp1252ToUtf8("\x80"), "\xE2\x82\xAC");
  EXPECT_EQ(Cp1252ToUtf8("\x8D"), "\xC2\x8D") << "undefined bytes widen to their C1 control";
}

TEST(CodePageTest, EscapesWhatCouldDriveATerminal) {
  // Printable characters beyond ASCII stay as they are. U+009B is escaped by its code point, so
  // its two bytes give a single \x9b, the same as the stray byte 9B. The NUL row passes its
  // length, as the string would otherwise end at the NUL.
  const struct {
    const char* name;
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain", "Caf\xC3\xA9 \xE2\x82\xAC", "Caf\xC3\xA9 \xE2\x82\xAC"},
      {"title and clear", "\x1B]0;x\x07\x1B[2J", "\\x1b]0;x\\x07\\x1b[2J"},
      {"backspace, CR, DEL", "a\bb\rc\x7F", "a\\x08b\\x0dc\\x7f"},
      {"NUL", std::string("0x\0", 3), "0x\\x00"},
      {"C1 control sequence introducer",
       "\xC2\x9B"
       "2J",
       "\\x9b2J"},
      {"a byte that is not UTF-8",
       "a\x9B"
       "b",
       "a\\x9bb"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeControls(c.text), c.shown) << c.name;
}

}  // namespace
}  // namespace zvk
