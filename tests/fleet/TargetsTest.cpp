/*
 * Tests how command-line text becomes controllers and outlets. ExpandNames turns bracket ranges
 * into names, SelectControllers checks such names against a ControllersFile, and OutletTargets
 * also follows aliases and groups and gathers the outlets under their controllers. Text that
 * cannot be resolved throws std::invalid_argument, while an argument made of plain outlets gives
 * an empty optional. The file is built in memory by Lab, so nothing is read from disk.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "fleet/Targets.h"

namespace zvk {
namespace {

// The gaps matter: there is no rack03, which a test asks for in vain, and "both" contains another
// group, so resolving it takes two steps.
ControllersFile Lab() {
  ControllersFile file;
  file.path = "/etc/zvk/controllers.toml";
  for (const char* name : {"pdu1", "pdu2", "pdu3", "pdu4", "pdu7", "rack01", "rack02", "rack10"}) {
    file.controllers.push_back({name, "127.0.0.1"});
  }
  file.aliases["db1-psu-a"] = "rack01:3";
  file.groups["db1"] = {"rack01:3", "rack02:3"};
  file.groups["both"] = {"db1", "pdu1:1-2"};
  return file;
}

// The width of the first number is kept, so 01 to 03 stay two digits while 8 to 11 grows from one
// to two. With several brackets the last one changes fastest.
TEST(TargetsTest, BracketRangesExpand) {
  const struct {
    const char* pattern;
    std::vector<std::string> names;
  } cases[] = {
      {"rack1", {"rack1"}},
      {"rack[01-03]", {"rack01", "rack02", "rack03"}},
      {"rack[8-11]", {"rack8", "rack9", "rack10", "rack11"}},
      {"pdu[1-2,7]", {"pdu1", "pdu2", "pdu7"}},
      {"r[1-2]p[1-2]", {"r1p1", "r1p2", "r2p1", "r2p2"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandNames(c.pattern), c.names) << c.pattern;
  for (const char* bad : {"rack[1-", "rack[a-b]", "rack[3-1]", "rack]", ""}) {
    EXPECT_THROW(ExpandNames(bad), std::invalid_argument) << bad;
  }
}

// A typing mistake or a hostile file names more controllers than any data centre has: a
// sentence, counted before anything is built, and groups worked out once each.
TEST(TargetsTest, TheNumberOfControllersHasALimit) {
  // Numbers in one bracket add up and brackets multiply: 60000 + 60000 = 120000 is over the limit
  // although each range is under it, and 10000 x 10000 is 10^8.
  for (const char* pattern : {"a[1-10000][1-10000]", "a[1-100][1-100][1-100][1-100]",
                              "a[1-2147483647]", "a[1-60000,1-60000]"}) {
    try {
      ExpandNames(pattern);
      ADD_FAILURE() << pattern << " was expanded";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()),
                "\"" + std::string(pattern) + "\" names more than 100000 controllers.");
    }
  }
  // Exactly 100000 names are still allowed.
  EXPECT_EQ(ExpandNames("a[1-100][1-1000]").size(), 100000u);

  // Eight levels of ten groups each: 10^8 paths through the tree, one outlet at the bottom.
  ControllersFile file;
  file.controllers.push_back({"a", "127.0.0.1"});
  for (int level = 1; level <= 8; ++level) {
    const std::string below = level == 8 ? "a:1" : "g" + std::to_string(level + 1);
    file.groups["g" + std::to_string(level)] = std::vector<std::string>(10, below);
  }
  const auto targets = OutletTargets("g1", file);
  ASSERT_TRUE(targets.has_value());
  ASSERT_EQ(targets->size(), 1u);
  EXPECT_EQ(targets->front().outlets, "1");

  // The lowest group now points back at the top one, so following the names would never end.
  file.groups["g8"] = {"g1"};
  EXPECT_THROW(OutletTargets("g1", file), std::invalid_argument) << "a loop";
}

TEST(TargetsTest, SelectorsNameControllersOfTheFile) {
  const ControllersFile file = Lab();
  EXPECT_EQ(SelectControllers("pdu[1-4,7]", file),
            (std::vector<std::string>{"pdu1", "pdu2", "pdu3", "pdu4", "pdu7"}));
  // Names keep the order of their first mention, and the repeated rack02 is dropped.
  EXPECT_EQ(SelectControllers("rack02,pdu[1-2],rack02", file),
            (std::vector<std::string>{"rack02", "pdu1", "pdu2"}));
  EXPECT_EQ(SelectControllers("all", file).size(), 8u);
  try {
    // rack01 and rack02 exist, but one unknown name refuses the whole selection.
    SelectControllers("rack[01-03]", file);
    ADD_FAILURE() << "rack03 is not in the file";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(),
                 "No controller is called \"rack03\" in /etc/zvk/controllers.toml; the "
                 "controllers are pdu1, pdu2, pdu3, pdu4, pdu7, rack01, rack02, rack10.");
  }
}

TEST(TargetsTest, OutletArgumentsNameControllersAliasesAndGroups) {
  const ControllersFile file = Lab();
  using T = std::vector<Target>;
  // A piece without a colon after "rack01:1" continues that controller's outlets, so "1,3,5-6"
  // stays together. In "both,rack01:4" the group gives rack01 outlet 3 and the last piece adds 4,
  // which joins the existing entry as "3,4" and leaves rack01 first.
  const struct {
    const char* argument;
    T targets;
  } cases[] = {
      {"rack01:3,rack02:1-2", T{{"rack01", "3"}, {"rack02", "1-2"}}},
      {"rack01:1,3,5-6", T{{"rack01", "1,3,5-6"}}},
      {"rack[01-02]:8", T{{"rack01", "8"}, {"rack02", "8"}}},
      {"db1-psu-a", T{{"rack01", "3"}}},
      {"db1", T{{"rack01", "3"}, {"rack02", "3"}}},
      {"both,rack01:4", T{{"rack01", "3,4"}, {"rack02", "3"}, {"pdu1", "1-2"}}},
      {"rack01:Desk lamp", T{{"rack01", "Desk lamp"}}},
  };
  for (const auto& c : cases) {
    const auto targets = OutletTargets(c.argument, file);
    ASSERT_TRUE(targets.has_value()) << c.argument;
    // Stops the test on a different count, since the loop below indexes both lists.
    ASSERT_EQ(targets->size(), c.targets.size()) << c.argument;
    for (std::size_t i = 0; i < targets->size(); ++i) {
      EXPECT_EQ((*targets)[i].controller, c.targets[i].controller) << c.argument;
      EXPECT_EQ((*targets)[i].outlets, c.targets[i].outlets) << c.argument;
    }
  }
  EXPECT_FALSE(OutletTargets("1,3,Desk lamp", file).has_value()) << "plain outlets";
  // Here the plain outlet comes before any controller, so it has none to belong to, unlike the 3
  // in "rack01:1,3,5-6".
  EXPECT_THROW(OutletTargets("3,rack01:4", file), std::invalid_argument);
  EXPECT_THROW(OutletTargets("rack99:1", file), std::invalid_argument);
}

}  // namespace
}  // namespace zvk
