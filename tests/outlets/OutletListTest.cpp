/*
 * Checks how typed text becomes outlet numbers. ParseOutletSelection reads the text and
 * ResolveOutlets matches the result against kNames, while ParseOutletList takes numbers and ranges
 * without names. Text that is refused arrives as std::invalid_argument, whose message is compared
 * in full.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "outlets/OutletList.h"

namespace zvk {
namespace {

// Outlets 6 and 7 differ just in their outer spaces, so "spare" fits both and is refused as
// ambiguous.
const std::array<std::string, kOutletCount> kNames = {
    "Web server", "Router", "Switch", "NAS", "Desk lamp", " Spare ", "Spare", "Caf\xC3\xA9"};

TEST(OutletListTest, ReadsNumbersRangesAllAndNames) {
  const struct {
    const char* text;
    std::vector<int> outlets;
  } cases[] = {
      {"all", {1, 2, 3, 4, 5, 6, 7, 8}},
      {"ALL", {1, 2, 3, 4, 5, 6, 7, 8}},
      {"3", {3}},
      {"1,3,5-7", {1, 3, 5, 6, 7}},
      {"8,1-2,2", {1, 2, 8}},
      {"router", {2}},
      {"Desk Lamp,1", {1, 5}},
      {" nas , 4", {4}},
      {"CAF\xC3\xA9", {8}},
  };
  for (const auto& c : cases) {
    // The result is in ascending order without repeats: "8,1-2,2" gives 1, 2, 8.
    EXPECT_EQ(ResolveOutlets(ParseOutletSelection(c.text), kNames), c.outlets) << c.text;
  }
  EXPECT_EQ(ParseOutletList("1,3,5-7"), (std::vector<int>{1, 3, 5, 6, 7}));
}

TEST(OutletListTest, RefusesWhatIsNoOutlet) {
  const std::string listing =
      "the outlets are 1 \"Web server\", 2 \"Router\", 3 \"Switch\", 4 \"NAS\", 5 \"Desk lamp\", "
      "6 \" Spare \", 7 \"Spare\", 8 \"Caf\xC3\xA9\".";
  const std::string use = " is not an outlet: use 1 to 8, a range such as 5-7, a name, or all.";
  const struct {
    const char* text;
    std::string message;
  } cases[] = {
      {"9", "\"9\"" + use},
      {"0", "\"0\"" + use},
      {"", "\"\"" + use},
      {"1,,2", "\"\"" + use},
      {"1,", "\"\"" + use},
      {"2-", "\"2-\"" + use},
      {"12345", "\"12345\"" + use},
      {"7-5", "\"7-5\" is an empty range of outlets."},
      {"Lamp", "No outlet is called \"Lamp\"; " + listing},
      {"web", "No outlet is called \"web\"; " + listing},
      {"spare", "Outlets 6 and 7 are both called \"spare\": use the number."},
  };
  for (const auto& c : cases) {
    // Both calls stand inside the try, as either may refuse the text; the failure line is reached
    // when neither throws.
    try {
      ResolveOutlets(ParseOutletSelection(c.text), kNames);
      ADD_FAILURE() << "accepted \"" << c.text << "\"";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(e.what(), c.message) << c.text;
    }
  }
  EXPECT_THROW(ParseOutletList("Router"), std::invalid_argument) << "no names where none exist";
}

}  // namespace
}  // namespace zvk
