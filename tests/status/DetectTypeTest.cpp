/*
 * Checks how a controller's model number is worked out from its web pages: first the two text
 * helpers, then DetectType on scripted pages, then the label table, and last a whole run over HTTP
 * against the simulator. DetectType takes the type by reference and a callback that fetches a
 * path, so Pages can play the controller and count the requests. Type 0 means nothing was
 * recognised, while a start value of 1 ends the search before the first request.
 */
#include <gtest/gtest.h>

#include <map>

#include "SimServer.h"
#include "link/ControllerUrl.h"
#include "link/CurlHttpClient.h"
#include "status/DetectType.h"
#include "status/ModelTable.h"
#include "status/StatusPage.h"

namespace zvk {
namespace {

// A controller reduced to its two identification pages; counts what was asked.
struct Pages {
  std::string support;
  std::string registration;
  std::map<std::string, int, std::less<>> asked = {};

  int Detect(int start = 0) {
    int type = start;
    // Each path but the support page gets the registration text, so a test must look at the counts
    // to see which page was asked for.
    DetectType(type, [this](std::string_view path) {
      ++asked[std::string(path)];
      return std::string(path == "/support.htm" ? support : registration);
    });
    return type;
  }
};

std::string Padding(std::size_t n) { return std::string(n, '.'); }

// Positions are one-based: the code has to start at 11 or later and before the limit. "Hardware: "
// is ten characters long, so a code right after it starts at 11, and a limit of 11 already shuts
// it out.
TEST(DetectTypeTest, CodeCountsFromPositionElevenBeforeTheLimit) {
  EXPECT_TRUE(CodeInWindow("XA2", "Hardware: XA2", 200));  // at 11
  EXPECT_FALSE(CodeInWindow("XA2", "Hardware:XA2", 200));  // at 10
  EXPECT_FALSE(CodeInWindow("XA2", "XA2 Hardware: XA2", 200)) << "the first occurrence counts";
  EXPECT_FALSE(CodeInWindow("XA2", "Hardware: XA2", 11));
  EXPECT_FALSE(CodeInWindow("XA2", "Hardware: XA2", 0));
}

// Only the characters just before the unit are read, so 1024 loses its leading digits and gives
// 24. A blank before the digits is accepted, a colon touching them gives 0, and a minus sign is
// kept.
TEST(DetectTypeTest, ParsesTheMemorySizeInFrontOfKiB) {
  const struct {
    const char* text;
    int kib;
  } cases[] = {
      {"memory: 32 KiB", 32}, {"memory y 32KiB", 32}, {"size 128 KiB", 128}, {"size 128KiB", 128},
      {"size 1024 KiB", 24},  {"memory: 8 KiB", 8},   {"memory y:16KiB", 0}, {"KiB", 0},
      {"no unit", 0},         {"x -5 KiB", -5}};
  for (const auto& c : cases) EXPECT_EQ(ParseMemorySize(c.text), c.kib) << c.text;
}

// Rules run in a fixed order and a later match overwrites an earlier one: J03 gives 6, then XA9
// makes it 7. For J02 the memory size decides: 32 gives 14, 16 or 24 gives 13, and 8 changes
// nothing, so the 16 set by J01 stays.
TEST(DetectTypeTest, SupportPageRules) {
  const struct {
    const char* name;
    std::string support;
    int type;
  } cases[] = {
      {"plain code", "Hardware: XA2", 8},
      {"code at position 10", "Hardware:XA2", 0},
      {"later rule wins", "Hardware: J03 XA9", 7},
      {"J03 alone", "Hardware: J03", 6},
      {"J03 keeps X00 from counting", "Hardware: J03 X00 memory 32 KiB", 6},
      {"XA1 lets X00 count", "Hardware: J03 XA1 X00 memory 32 KiB", 4},
      {"relay 32 KiB", "Hardware: J02 memory 32 KiB", 14},
      {"relay 16 KiB", "Hardware: J02 memory 16 KiB", 13},
      {"relay 1024 reads as 24", "Hardware: J02 memory 1024 KiB", 13},
      {"relay 8 KiB keeps the earlier type", "Hardware: J01 J02 memory 8 KiB", 16},
      {"X00 with 128 KiB", "Hardware: X00 memory 128 KiB", 4},
      {"X00 with 16 directly before KiB", "Hardware: X00 memory 16KiB", 3},
      {"code beyond 200 characters", "Hardware: " + Padding(200) + "XA2", 0},
      {"after the memory rule codes count before memory only", "Hardware: J02 XAC memory 4 KiB J05",
       15},
      {"no Hardware", "XA2 XA2 XA2 XA2", 0},
  };
  for (const auto& c : cases) {
    Pages pages{c.support, ""};
    EXPECT_EQ(pages.Detect(), c.type) << c.name;
  }
}

TEST(DetectTypeTest, AsksEachPageOnlyAsTheRulesNeed) {
  Pages nothing{"<html>support</html>", "<html>register</html>"};
  EXPECT_EQ(nothing.Detect(), 0);
  EXPECT_EQ(nothing.asked["/support.htm"], 1);
  EXPECT_EQ(nothing.asked["/register.htm"], 2);

  Pages relay{"Hardware: J02 memory 32 KiB", ""};
  EXPECT_EQ(relay.Detect(), 14);
  EXPECT_EQ(relay.asked["/support.htm"], 2);
  // Looked up with count, because indexing the map would insert the page with a zero.
  EXPECT_EQ(relay.asked.count("/register.htm"), 0u);

  Pages older{"", ""};
  EXPECT_EQ(older.Detect(1), 1);
  EXPECT_TRUE(older.asked.empty());

  Pages noMemory{"Hardware: J02 XA2", "Version</td> XA1"};
  EXPECT_EQ(noMemory.Detect(), 5) << "limit 0 after J02 sends the search to the register page";
}

// A code in the version window settles the type with one request. Otherwise the page is asked for
// again and J00 has to stand after position 500 and before "Installed": 599 dots put it at 600,
// 499 dots put it at 500, which is too early.
TEST(DetectTypeTest, RegisterPageRules) {
  const struct {
    const char* name;
    std::string registration;
    int type;
    int registerRequests;
  } cases[] = {
      {"version window", "Version</td><td>XA1", 5, 1},
      {"version window, X00", "Version</td><td>X00", 4, 1},
      {"board code after 500 with 32 KiB", Padding(599) + "J00" + Padding(2400) + "x 32 KiB", 4, 2},
      {"board code with Installed 16 KiB", Padding(599) + "J00 Installed memory 16 KiB", 3, 2},
      {"board code at 500 is ignored", Padding(499) + "J00 Installed 32 KiB", 0, 2},
      {"board code after Installed is ignored", Padding(599) + "Installed J00 32 KiB", 0, 2},
  };
  for (const auto& c : cases) {
    Pages pages{"", c.registration};
    EXPECT_EQ(pages.Detect(), c.type) << c.name;
    EXPECT_EQ(pages.asked["/register.htm"], c.registerRequests) << c.name;
  }
}

TEST(DetectTypeTest, AFailedRequestKeepsWhatWasFound) {
  int type = 0;
  EXPECT_THROW(DetectType(type,
                          [&](std::string_view) -> std::string {
                            // The callback sees the type through the same reference. J01 has
                            // already stored 16 when the second request is made, so this throws
                            // between two rules and the caller keeps the 16.
                            if (type == 16) throw std::runtime_error("HTTP/1.0 404 Not Found");
                            return "Hardware: J01 J02";
                          }),
               std::runtime_error);
  EXPECT_EQ(type, 16);
}

TEST(ModelTableTest, LabelsAndRelayModels) {
  EXPECT_EQ(ModelLabel(0), "Unknown Controller Type");
  EXPECT_EQ(ModelLabel(21), "Unknown Controller Type");
  EXPECT_EQ(ModelLabel(-1), "Unknown Controller Type");
  EXPECT_EQ(ModelLabel(2), "Larkspur Switch");
  EXPECT_EQ(ModelLabel(9), "Larkspur Switch IV");
  EXPECT_EQ(ModelLabel(20), "Wicker Injector 48");
  for (int type = -1; type <= 21; ++type) {
    EXPECT_EQ(IsRelayModel(type), type >= 13 && type <= 15) << type;
  }
}

// Every model the simulator imitates is recognised as itself over real HTTP.
class SimulatedModelTest : public ::testing::TestWithParam<int> {};

TEST_P(SimulatedModelTest, IsIdentifiedAsItself) {
  sim::SimServer server({GetParam(), "admin", "secret"});
  server.Start();
  CurlHttpClient client;
  PrepareForController(client.Settings(), "admin", "secret");
  const std::string base = ControllerUrl("127.0.0.1", std::to_string(server.Port()));

  const std::string page = RemoveLineFeeds(client.Get(base + "/index.htm"));
  // Older outlet links on the index page settle type 1 beforehand, and DetectType then leaves it
  // alone.
  int type = ShowsOlderOutletLinks(page) ? 1 : 0;
  DetectType(type, [&](std::string_view path) { return client.Get(base + std::string(path)); });
  EXPECT_EQ(type, GetParam());
}

INSTANTIATE_TEST_SUITE_P(EveryReadableModel, SimulatedModelTest,
                         ::testing::Values(1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17,
                                           18, 19, 20),
                         [](const ::testing::TestParamInfo<int>& row) {
                           return "Type" + std::to_string(row.param);
                         });

}  // namespace
}  // namespace zvk
