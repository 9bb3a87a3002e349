/*
 * Checks the parsing of a status page without a network, from the one-based text helpers up to
 * ReadStatus, which combines the other readers. ReadStatusFields finds the two hexadecimal fields,
 * OutletBit takes one outlet's bit from such a field, and OutletName and ControllerName cut names
 * out of the table. Missing text yields an empty string, whereas a bad digit throws
 * ConversionError and so ends the whole reading.
 */
#include <gtest/gtest.h>

#include "status/PageText.h"
#include "status/StatusPage.h"

namespace zvk {
namespace {

std::string Page(const std::string& comment, const std::string& rows = "") {
  return "<html>" + comment + "<table><tr><th>Controller: Rack</th></tr>" + rows + "</table>";
}

// Position 0 means not found. Cut treats a start below 1 as 1 without shortening the length, so -3
// with length 2 still gives "ab", and it stops at the end of the text.
TEST(PageTextTest, CutsByOneBasedPositions) {
  EXPECT_EQ(FindIn("abcabc", "c"), 3u);
  EXPECT_EQ(FindIn("abc", "x"), 0u);
  EXPECT_EQ(Cut("abcdef", 2, 3), "bcd");
  EXPECT_EQ(Cut("abcdef", 5, 10), "ef");
  EXPECT_EQ(Cut("abcdef", 7, 1), "");
  EXPECT_EQ(Cut("abcdef", -3, 2), "ab");
  EXPECT_EQ(TrimControlAndBlank("\t\r a b \x01"), "a b");
}

TEST(StatusPageTest, RemovesLineFeedsOnly) { EXPECT_EQ(RemoveLineFeeds("a\r\nb\nc\r"), "a\rbc\r"); }

// Both keys are searched only in a window of 30 characters. With 23 fillers, "state=" fills
// positions 24 to 29, the first digit is the last character inside at 30, and the second is cut
// off.
TEST(StatusPageTest, ReadsStateAndLockFields) {
  struct Case {
    const char* name;
    std::string page;
    const char* state;
    const char* lock;
  } const cases[] = {
      {"usual comment", Page("<!-- state=0f lock=80 -->"), "0f", "80"},
      {"key overlapping the marker", Page("<!-- state=f0 lock=00 -->"), "f0", "00"},
      {"no marker: first 30 characters", "state=01 lock=02 padding padding padding", "01", "02"},
      {"lock beyond the window", Page("<!-- state=01                   lock=02"), "01", ""},
      {"digit cut by the window end", "xxxxxxxxxxxxxxxxxxxxxxxxxxxstate=01", "", ""},
      {"one digit left in the window", std::string(23, 'x') + "state=01", "0", ""},
  };
  for (const auto& c : cases) {
    const StatusFields fields = ReadStatusFields(c.page);
    EXPECT_EQ(fields.state, c.state) << c.name;
    EXPECT_EQ(fields.lock, c.lock) << c.name;
  }
}

// The field is a two-digit hexadecimal number in which outlet n is bit n - 1. For "a5", the 5 is
// 0101 and sets outlets 1 and 3; the a is 1010 and sets outlets 6 and 8.
TEST(StatusPageTest, MapsOutletsToBits) {
  // outlets 1 to 4 in the second digit, 5 to 8 in the first
  const struct {
    const char* field;
    unsigned mask;
  } cases[] = {{"0f", 0x0F}, {"f0", 0xF0}, {"F0", 0xF0}, {"01", 0x01},
               {"80", 0x80}, {"a5", 0xA5}, {"00", 0x00}, {"ff", 0xFF}};
  for (const auto& c : cases) {
    for (int n = 1; n <= 8; ++n) {
      EXPECT_EQ(OutletBit(c.field, n), ((c.mask >> (n - 1)) & 1u) != 0) << c.field << " " << n;
    }
  }
}

// Only the digit that holds the outlet is converted, and the message quotes it after "0x"; a
// missing digit leaves "0x" alone. Control characters appear as escapes and the byte E9 as its
// two-byte UTF-8 form.
TEST(StatusPageTest, BadDigitsFailWithTheConversionText) {
  const struct {
    std::string field;
    int outlet;
    const char* message;
  } cases[] = {{"0g", 1, "'0xg' is not a valid integer value"},
               {"g0", 5, "'0xg' is not a valid integer value"},
               {"0", 1, "'0x' is not a valid integer value"},
               {"", 5, "'0x' is not a valid integer value"},
               {std::string("0\0", 2), 1, "'0x\\x00' is not a valid integer value"},
               {"0\x1B", 1, "'0x\\x1b' is not a valid integer value"},
               {"0\xE9", 1, "'0x\xC3\xA9' is not a valid integer value"}};
  for (const auto& c : cases) {
    try {
      OutletBit(c.field, c.outlet);
      // Without this line a call that does not throw would pass unnoticed.
      ADD_FAILURE() << "accepted " << c.field;
    } catch (const ConversionError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  EXPECT_FALSE(OutletBit("g0", 1)) << "outlets 1 to 4 never read the first digit";
}

// Names are cut to 27 characters, but only if their end lies within 50: 30 digits are shortened,
// 60 letters give nothing. Outlet names keep a leading blank, while the controller's name is
// trimmed.
TEST(StatusPageTest, ReadsNames) {
  const std::string rows =
      "<tr><td align=center>1</td><td>Web server</td></tr>"
      "<tr><td align=center>2</td><td> padded</td></tr>"
      "<tr><td align=center>3</td><td>123456789012345678901234567890</td></tr>"
      "<tr><td align=center>4</td><td>" +
      std::string(60, 'x') + "</td></tr>";
  const std::string page = Page("<!-- state=00 lock=00 -->", rows);
  EXPECT_EQ(OutletName(page, 1), "Web server");
  EXPECT_EQ(OutletName(page, 2), " padded");
  EXPECT_EQ(OutletName(page, 3), "123456789012345678901234567");
  EXPECT_EQ(OutletName(page, 4), "") << "no end inside the 50 characters";
  EXPECT_EQ(OutletName(page, 5), "") << "row missing";

  const struct {
    std::string page;
    const char* name;
  } controllers[] = {{"<th>Controller:   Lab Rack A  </th>", "Lab Rack A"},
                     {"<th>Controller:" + std::string(51, 'x') + "</th>", ""},
                     {"<th>Unit: x</th>", ""}};
  for (const auto& c : controllers) EXPECT_EQ(ControllerName(c.page), c.name) << c.page;
}

// The row is found by its text alone, wherever that first appears, so a paragraph in front of the
// table can supply the name.
TEST(StatusPageTest, AnEarlierRowMarkerWins) {
  const std::string page = "<p class=center>1</td><td>Early</td>" +
                           Page("", "<tr><td align=center>1</td><td>Late</td></tr>");
  EXPECT_EQ(OutletName(page, 1), "Early");
}

TEST(StatusPageTest, RecognisesTheOlderOutletLinks) {
  EXPECT_TRUE(ShowsOlderOutletLinks("<a href=outleton?1>"));
  EXPECT_TRUE(ShowsOlderOutletLinks("<a href=outletoff?1>"));
  // This page has an "outleton" link too, but for outlet 2 and behind a link of the other form,
  // and it is not recognised.
  EXPECT_FALSE(ShowsOlderOutletLinks("<a href=outlet?1=ON> <a href=outleton?2>"));
}

TEST(StatusPageTest, ReadsAWholePage) {
  const std::string page =
      Page("<!-- state=0f lock=80 -->", "<tr><td align=center>8</td><td>Spare</td></tr>");
  const StatusReading reading = ReadStatus(page);
  EXPECT_EQ(reading.controllerName, "Rack");
  EXPECT_TRUE(reading.outlets[0].on);
  EXPECT_FALSE(reading.outlets[4].on);
  EXPECT_TRUE(reading.outlets[7].locked);
  EXPECT_FALSE(reading.outlets[6].locked);
  EXPECT_EQ(reading.outlets[7].name, "Spare");
  EXPECT_THROW(ReadStatus(Page("<!-- state=0g lock=00 -->")), ConversionError);
}

}  // namespace
}  // namespace zvk
