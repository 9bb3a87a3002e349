#include <gtest/gtest.h>

#include <stdexcept>

#include "outlets/OutletList.h"

namespace zvk {
namespace {

TEST(OutletListTest, ReadsNumbersRangesAndAll) {
  EXPECT_EQ(ParseOutletList("all"), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(ParseOutletList("3"), (std::vector<int>{3}));
  EXPECT_EQ(ParseOutletList("1,3,5-7"), (std::vector<int>{1, 3, 5, 6, 7}));
  EXPECT_EQ(ParseOutletList("8,1-2,2"), (std::vector<int>{1, 2, 8}));
}

TEST(OutletListTest, RefusesWhatIsNoOutlet) {
  struct Case {
    const char* text;
    const char* message;
  } const cases[] = {
      {"9", "\"9\" is not an outlet: use 1 to 8, a range such as 5-7, or all."},
      {"0", "\"0\" is not an outlet: use 1 to 8, a range such as 5-7, or all."},
      {"", "\"\" is not an outlet: use 1 to 8, a range such as 5-7, or all."},
      {"1,,2", "\"\" is not an outlet: use 1 to 8, a range such as 5-7, or all."},
      {"1,", "\"\" is not an outlet: use 1 to 8, a range such as 5-7, or all."},
      {"x", "\"x\" is not an outlet: use 1 to 8, a range such as 5-7, or all."},
      {"2-", "\"2-\" is not an outlet: use 1 to 8, a range such as 5-7, or all."},
      {"7-5", "\"7-5\" is an empty range of outlets."},
      {"ALL", "\"ALL\" is not an outlet: use 1 to 8, a range such as 5-7, or all."},
  };
  for (const auto& c : cases) {
    try {
      ParseOutletList(c.text);
      ADD_FAILURE() << "accepted \"" << c.text << "\"";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.message) << c.text;
    }
  }
}

}  // namespace
}  // namespace zvk
