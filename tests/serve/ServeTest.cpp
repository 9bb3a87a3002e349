// zvkd's pieces that need no broker: the metrics text, the listener's rules, basic credentials,
// and the ids of topics.
#include <crypt.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "serve/Listener.h"
#include "serve/Metrics.h"
#include "serve/MqttBridge.h"
#include "support/TempDir.h"

namespace zvk::serve {
namespace {

// A reading with outlets 1 to 4 on and only outlet 8 locked. Quotes, backslashes and line breaks
// in the names make the tests built on it exercise escaping as well.
ControllerReading Sample() {
  ControllerReading r;
  r.name = "rack1";
  r.read = true;
  r.up = true;
  r.type = 9;
  r.controllerName = "Lab \"Rack\" \\A\nB";
  for (std::size_t i = 0; i < r.outlets.size(); ++i) {
    // Index i is outlet i + 1, and the fields are name, on, locked: i = 7 gives "Outlet 8", off
    // and locked.
    r.outlets[i] = {"Outlet " + std::to_string(i + 1), i < 4, i == 7};
  }
  r.outlets[2].name = "Web \"server\" \\ 2\nrow";
  r.seconds = 0.0123;
  r.reads = {{"ok", 41}, {"failed", 1}};
  r.switches = {{{"off", "ok"}, 2}};
  return r;
}

TEST(MetricsTest, LabelValuesEscapeWhatTheFormatRequires) {
  // Quote, backslash and line break each become two characters; a raw line break would end the
  // sample in the middle of its label. Letters outside ASCII pass unchanged.
  EXPECT_EQ(LabelValue("a\"b\\c\nd"), "a\\\"b\\\\c\\nd");
  EXPECT_EQ(LabelValue("Desk lamp ü"), "Desk lamp ü");
  const std::string text = MetricsText({Sample()});
  EXPECT_NE(text.find("zvk_outlet_info{controller=\"rack1\",outlet=\"3\","
                      "name=\"Web \\\"server\\\" \\\\ 2\\nrow\"} 1\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("zvk_reads_total{controller=\"rack1\",result=\"failed\"} 1\n"),
            std::string::npos);
  EXPECT_NE(text.find("zvk_switches_total{controller=\"rack1\",action=\"off\",result=\"ok\"} 2\n"),
            std::string::npos);
}

// Renaming an outlet must not start a new series: the state series carry controller and outlet
// alone, the name is on its own series to join on.
TEST(MetricsTest, StateSeriesCarryNoNameAndARenameChangesOnlyTheInfo) {
  ControllerReading before = Sample();
  ControllerReading after = Sample();
  after.outlets[2].name = "Renamed";
  // Picks the sample lines of one family in their order. The brace after the name keeps out
  // comment lines and longer family names that begin the same way.
  const auto lines = [](const std::string& text, const std::string& family) {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with(family + "{")) found.push_back(line);
    }
    return found;
  };
  for (const char* family : {"zvk_outlet_on", "zvk_outlet_locked"}) {
    EXPECT_EQ(lines(MetricsText({before}), family), lines(MetricsText({after}), family)) << family;
    // Position 7 is outlet 8, which Sample leaves off but locked, so the same line ends in 0 for
    // one family and in 1 for the other.
    EXPECT_EQ(lines(MetricsText({before}), family).at(7),
              std::string(family) + "{controller=\"rack1\",outlet=\"8\"} " +
                  (std::string(family) == "zvk_outlet_on" ? "0" : "1"));
  }
  EXPECT_NE(lines(MetricsText({before}), "zvk_outlet_info"),
            lines(MetricsText({after}), "zvk_outlet_info"));
}

// Every result a counter can show is there at 0 before the first event, so that the first
// failure is an increase; switches only where MQTT may switch something.
TEST(MetricsTest, CountersStartAtZeroForEveryKnownResult) {
  ControllerReading r;
  r.name = "rack1";
  // The reading has only a name, so the zeros found below come from SeedCounters. Its second
  // argument decides whether the switch counters are seeded too.
  SeedCounters(r, true);
  const std::string text = MetricsText({r});
  for (const char* series :
       {"zvk_reads_total{controller=\"rack1\",result=\"ok\"} 0\n",
        "zvk_reads_total{controller=\"rack1\",result=\"failed\"} 0\n",
        "zvk_switches_total{controller=\"rack1\",action=\"cycle\",result=\"network\"} 0\n",
        "zvk_switches_total{controller=\"rack1\",action=\"on\",result=\"ok\"} 0\n"}) {
    EXPECT_NE(text.find(series), std::string::npos) << series << text;
  }
  ControllerReading readOnly;
  readOnly.name = "rack2";
  SeedCounters(readOnly, false);
  // The brace limits the search to samples; a HELP or TYPE line for the family would not count as
  // one.
  EXPECT_EQ(MetricsText({readOnly}).find("zvk_switches_total{"), std::string::npos);
}

// A scrape joins what every reading rendered; a controller that leaves takes its samples along.
TEST(MetricsTest, TheBookKeepsEachControllersSamplesUntilItLeaves) {
  MetricsBook book;
  book.Watch({"rack1", "rack2"});
  ControllerReading one = Sample();
  ControllerReading two = Sample();
  two.name = "rack2";
  book.Update(one);
  book.Update(two);
  // The joined text must equal one rendering of both readings, byte for byte, so order and comment
  // lines have to agree too.
  EXPECT_EQ(book.Text(), MetricsText({one, two}));
  two.up = false;
  book.Update(two);
  EXPECT_EQ(book.Text(), MetricsText({one, two}));
  // The shorter list drops rack1 at once, while rack2 keeps its samples without another Update.
  book.Watch({"rack2"});
  EXPECT_EQ(book.Text(), MetricsText({two}));
  book.Update(one);  // a read that ends after its controller left
  EXPECT_EQ(book.Text(), MetricsText({two}));
}

TEST(MetricsTest, ADeadControllerShowsOnlyThatItIsDown) {
  ControllerReading r = Sample();
  // The outlet states are still in the reading. It is the rendering that must hold them back, or a
  // scrape would take old states for current ones.
  r.up = false;
  const std::string text = MetricsText({r});
  EXPECT_NE(text.find("zvk_up{controller=\"rack1\"} 0\n"), std::string::npos);
  EXPECT_EQ(text.find("zvk_outlet_on{"), std::string::npos);
  EXPECT_EQ(text.find("zvk_controller_info{"), std::string::npos);
}

// The monitoring server's own checker reads what zvkd serves, odd names and all.
TEST(MetricsTest, TheMonitoringServersCheckerAcceptsTheText) {
  if (std::system("command -v promtool >/dev/null 2>&1") != 0) GTEST_SKIP() << "no promtool";
  ControllerReading down = Sample();
  // The quotes make the checker read an escaped controller label as well, and two controllers in
  // one text show that their samples can stand together.
  down.name = "rack \"2\"";
  down.up = false;
  test::TempDir dir;
  const auto file = dir.Path() / "metrics.txt";
  // As /metrics joins them, and with the comment a probe that ran out of time starts with.
  test::TempDir::Write(file, "# rack1 did not answer within 1.5 s, the time the probe had.\n" +
                                 MetricsText({Sample(), down}) +
                                 DaemonMetricsText({"0.1.0 (git \"x\")", true}));
  // A pipe from popen carries standard output alone, so the error stream is joined to it;
  // otherwise the checker's complaints would be missing from the failure message.
  const std::string command = "promtool check metrics < '" + file.string() + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string said;
  char buffer[512];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) said.append(buffer, n);
  // The output is read to its end first, so the checker cannot block on a full pipe. pclose gives
  // its wait status, which is 0 only after a normal exit with code 0.
  EXPECT_EQ(pclose(pipe), 0) << said;
}

TEST(ListenerTest, AddressesAreReadAndOnlyLoopbackGoesUnprotected) {
  const struct {
    std::string listen;
    // Any 127.x.x.x address counts as loopback, as does ::1. The wildcard addresses do not,
    // because they also take connections from other machines.
    bool loopback;
  } good[] = {{"127.0.0.1:9742", true}, {"127.8.9.10:1", true}, {"[::1]:9742", true},
              {"0.0.0.0:9742", false},  {"[::]:9742", false},   {"192.0.2.1:80", false}};
  for (const auto& c : good) {
    const ListenAddress address = ParseListenAddress(c.listen);
    EXPECT_EQ(IsLoopback(address.host), c.loopback) << c.listen;
    ServeSettings serve;
    serve.listen = c.listen;
    if (c.loopback) {
      EXPECT_NO_THROW(CheckListener(serve)) << c.listen;
    } else {
      EXPECT_THROW(CheckListener(serve), ListenerError) << c.listen;
      // Beyond loopback both protections are required, so the check is repeated as they are added:
      // it throws with neither, still throws with certificate and key alone, and passes once
      // basic_auth is there too.
      serve.tlsCert = "cert.pem";
      serve.tlsKey = "key.pem";
      EXPECT_THROW(CheckListener(serve), ListenerError) << c.listen << " without basic_auth";
      serve.basicAuth = {{"prom", "$2b$05$abcdefghijklmnopqrstuu"}};
      EXPECT_NO_THROW(CheckListener(serve)) << c.listen;
    }
  }
  // In turn: a host name instead of an address, no port, a port above 65535, no host, a port that
  // is no number, and a bracket left open.
  for (const char* bad :
       {"localhost:9742", "127.0.0.1", "127.0.0.1:99999", ":9742", "127.0.0.1:x", "[::1:9742"}) {
    EXPECT_THROW(ParseListenAddress(bad), ListenerError) << bad;
  }
}

TEST(CommandTopicTest, OnlyTheCommandTopicsOfTheBaseAreRead) {
  // The topic must have exactly the levels base, id, outlets and "set". The base is compared as a
  // whole level, so "zvkx" does not pass for "zvk", and "zvk/a/b/3/set" has one level too many.
  const struct {
    const char* topic;
    const char* id;  // nullptr: not a command
    const char* outlets;
  } cases[] = {
      {"zvk/rack1/3/set", "rack1", "3"},
      {"zvk/rack1/all/set", "rack1", "all"},
      {"zvk/rack1/12/set", "rack1", "12"},  // read, then refused as no outlet
      {"zvk/rack1/3/state", nullptr, nullptr},
      {"zvk/rack1/set", nullptr, nullptr},
      {"zvk/set", nullptr, nullptr},
      {"zvk/a/b/3/set", nullptr, nullptr},
      {"zvkx/rack1/3/set", nullptr, nullptr},
      {"other/rack1/3/set", nullptr, nullptr},
      {"zvk", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const std::optional<CommandTopic> parsed = ParseCommandTopic("zvk", c.topic);
    ASSERT_EQ(parsed.has_value(), c.id != nullptr) << c.topic;
    if (parsed) {
      EXPECT_EQ(parsed->id, c.id) << c.topic;
      EXPECT_EQ(parsed->outlets, c.outlets) << c.topic;
    }
  }
  // Parsing a topic does not check the outlet number: "12" gets through above and is turned down
  // only here, where 8 is still an outlet and 9 is not.
  EXPECT_TRUE(ValidOutlets("8"));
  EXPECT_FALSE(ValidOutlets("9"));
  EXPECT_FALSE(ValidOutlets("12"));
  EXPECT_EQ(ParseCommandPayload("CYCLE"), OutletAction::Cycle);
  // Payloads are matched with their case, so "on" in small letters is no command.
  EXPECT_EQ(ParseCommandPayload("on"), std::nullopt);
}

TEST(TopicIdTest, NamesBecomeOneLevelOfATopicAndNeverMeet) {
  EXPECT_EQ(TopicId("rack1"), "rack1");
  EXPECT_EQ(TopicId("lab-2_b"), "lab-2_b");
  // In MQTT "/" separates levels and "+" is a wildcard, so neither may appear in an id. Plain
  // names such as "rack1" stay as they are.
  const std::string slash = TopicId("a/b"), plus = TopicId("a+b"), underscore = TopicId("a_b");
  for (const std::string& id : {slash, plus}) {
    EXPECT_EQ(id.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_-"), std::string::npos)
        << id;
  }
  EXPECT_NE(slash, plus);
  // Putting an underscore for each forbidden character would turn "a/b", "a+b" and "a_b" into one
  // id, and the controllers would then share their topics.
  EXPECT_NE(slash, underscore);
  EXPECT_EQ(TopicId("a/b"), slash);
}

}  // namespace
}  // namespace zvk::serve
