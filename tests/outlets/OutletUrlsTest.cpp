/*
 * Checks the paths requested for outlets and scripts, and the two functions that interpret a
 * button caption and a script line number. The controller's type selects the outlet paths: here
 * type 1 has a separate path for each action, while types 0, 9 and 20 name the action in the
 * query.
 */
#include <gtest/gtest.h>

#include "outlets/OutletUrls.h"
#include "scripts/ScriptUrls.h"

namespace zvk {
namespace {

TEST(OutletUrlsTest, BothDialects) {
  const struct {
    int type;
    std::string on3, off3, allOn, allOff, cycle8;
  } cases[] = {
      {1, "/outleton?3", "/outletoff?3", "/outleton?a=", "/outletoff?a=", "/outletgl?8"},
      {0, "/outlet?3=ON", "/outlet?3=OFF", "/outlet?a=ON", "/outlet?a=OFF", "/outlet?8=CCL"},
      {9, "/outlet?3=ON", "/outlet?3=OFF", "/outlet?a=ON", "/outlet?a=OFF", "/outlet?8=CCL"},
      {20, "/outlet?3=ON", "/outlet?3=OFF", "/outlet?a=ON", "/outlet?a=OFF", "/outlet?8=CCL"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OutletPath(c.type, 3, true), c.on3) << c.type;
    EXPECT_EQ(OutletPath(c.type, 3, false), c.off3) << c.type;
    EXPECT_EQ(AllOutletsPath(c.type, true), c.allOn) << c.type;
    EXPECT_EQ(AllOutletsPath(c.type, false), c.allOff) << c.type;
    EXPECT_EQ(CyclePath(c.type, 8), c.cycle8) << c.type;
  }
}

// The caption shows the present state and a click asks for the opposite, so "off" turns on.
// Inverting flips that: an inverted "on" stands for an outlet that is off, and the click turns it
// on.
TEST(OutletUrlsTest, SwitchReadsTheCaptionThroughTheInvertChoice) {
  const struct {
    int type;
    const char* caption;
    bool inverted;
    bool turnsOn;
  } cases[] = {{9, "on", false, false}, {9, "off", false, true}, {9, "on", true, true},
               {9, "off", true, false}, {0, "off", false, true}, {1, "on", false, false},
               {1, "off", false, true}, {1, "on", true, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(SwitchTurnsOn(c.type, c.caption, c.inverted), c.turnsOn)
        << c.type << " " << c.caption << " " << c.inverted;
  }
}

// The text goes into the path unchanged, so "1" is not padded to "001".
TEST(ScriptUrlsTest, SendsTheLineAsGiven) {
  EXPECT_EQ(ScriptPath("002"), "/script?run002=run");
  EXPECT_EQ(ScriptPath("500"), "/script?run500=run");
  EXPECT_EQ(ScriptPath("1"), "/script?run1=run");
}

// A leading space is accepted, but an inner or trailing one gives -1, as does text without digits.
TEST(ScriptUrlsTest, ReadsLineNumbers) {
  const struct {
    const char* text;
    int number;
  } cases[] = {{"000", 0},  {"127", 127}, {"128", 128}, {"999", 999}, {" 12", 12},
               {"1 2", -1}, {"", -1},     {"abc", -1},  {"12 ", -1}};
  for (const auto& c : cases) EXPECT_EQ(ScriptLineNumber(c.text), c.number) << c.text;
}

}  // namespace
}  // namespace zvk
