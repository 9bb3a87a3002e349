/*
 * Checks the exact form fields and posts that put a controller back to its defaults, by calling
 * the functions directly, with no connection or simulator. Small helpers build the expected field
 * lists, which are compared as whole vectors, so the order of the fields counts as much as their
 * text. The first two tests go through controller types, with zero, negative and high numbers
 * among them. The last goes through steps of a full reset and compares the bodies once FormBody
 * has encoded them.
 */
#include <gtest/gtest.h>

#include "defaults/DefaultForms.h"
#include "link/FormEncoding.h"

namespace zvk {
namespace {

using Fields = std::vector<std::string>;

// The suffix changes after the fourth outlet: with " - Bus A" and " - Bus B", the list holds
// "outname4=Outlet 4 - Bus A" and then "outname5=Outlet 5 - Bus B".
Fields Names(const char* prefix, const char* suffixA = "", const char* suffixB = "") {
  Fields fields;
  for (int n = 1; n <= 8; ++n) {
    fields.push_back("outname" + std::to_string(n) + "=" + prefix + std::to_string(n) +
                     (n <= 4 ? suffixA : suffixB));
  }
  return fields;
}

// Takes the list by value, so the insertion changes a copy. The controller's name has to be the
// first field, ahead of the eight outlet names.
Fields With(const std::string& first, Fields rest) {
  rest.insert(rest.begin(), first);
  return rest;
}

TEST(DefaultFormsTest, UnitNamesPerType) {
  const struct {
    int type;
    Fields fields;
  } cases[] = {
      {0, Names("Outlet ")},
      {1, With("ctrlname=Kestrel Switch Unit", Names("Outlet ", " - Bus A", " - Bus B"))},
      {7, Names("Outlet ")},
      {11, With("ctrlname=Larkspur Switch VI", Names("Outlet "))},
      {13, With("ctrlname=Brannock Relay", Names("Outlet "))},
      {14, With("ctrlname=Brannock Relay II", Names("Relay "))},
      {16, With("ctrlname=Wicker Injector 48", Names("Relay "))},
      {19, With("ctrlname=Wicker Injector 24 V2", Names("Port "))},
      {20, Names("Port ")},
      {21, Names("Port ")},
      {-1, Names("Outlet ")},
  };
  for (const auto& c : cases) EXPECT_EQ(UnitNameFields(c.type), c.fields) << c.type;
  // Types without a row above are held to a count only: a controller name and eight outlet names
  // make nine, and type 7 has no controller name.
  for (int type = 1; type <= 19; ++type) {
    EXPECT_EQ(UnitNameFields(type).size(), type == 7 ? 8u : 9u) << type;
  }
}

TEST(DefaultFormsTest, LinksPerType) {
  const std::string base = "http://links.example";
  const Fields descriptions = {"lnkdesc1=Manual", "lnkdesc2=FAQ", "lnkdesc3=Product Information",
                               "lnkdesc4=Halvorn, Inc."};
  // The four descriptions come first here and the four addresses after them, whereas type 1 below
  // alternates address and description.
  const auto pages = [&](const char* a, const char* b, const char* c, const char* d) {
    Fields fields = descriptions;
    // Only the first element spells out std::pair: the list takes its element type from it, and
    // the plain braces after it convert to that type.
    for (const auto& [n, page] : {std::pair{1, a}, {2, b}, {3, c}, {4, d}}) {
      fields.push_back("lnkhref" + std::to_string(n) + "=" + base + page);
    }
    return fields;
  };
  // Three outcomes besides full links: type 0 has no fields at all, while 21 and -3 keep the
  // descriptions but get no addresses.
  const struct {
    int type;
    Fields fields;
  } cases[] = {
      {0, {}},
      {1,
       {"lnkhref1=" + base, "lnkdesc1=Link 1", "lnkhref2=" + base, "lnkdesc2=Link 2",
        "lnkhref3=" + base, "lnkdesc3=Link 3", "lnkhref4=" + base, "lnkdesc4=Link 4"}},
      {2, pages("/5.html", "/6.html", "/7.html", "/8.html")},
      {7, pages("/T.html", "/U.html", "/V.html", "/W.html")},
      {13, pages("/9.html", "/A.html", "/B.html", "/C.html")},
      {16, pages("/D.html", "/E.html", "/F.html", "/G.html")},
      {20, pages("/T.html", "/U.html", "/V.html", "/W.html")},
      {21, descriptions},
      {-3, descriptions},
  };
  for (const auto& c : cases) EXPECT_EQ(LinkFields(c.type, base), c.fields) << c.type;
}

TEST(DefaultFormsTest, FixedFormsOfResetAll) {
  const struct {
    ResetStep step;
    std::size_t posts;
    const char* firstPath;
    const char* firstBody;
    const char* firstPrefix;
  } cases[] = {
      {ResetStep::PowerRecovery, 1, "/powloss.cgi", "recmode=0", "Error encountered during POST: "},
      {ResetStep::Delay, 1, "/delay.cgi", "lockdel=3&seqdelay=10&refdelay=5&refresh=checked",
       "Error encountered during POST ResetDelay:"},
      {ResetStep::AutoPing, 9, "/autoping.cgi", "pid=0&del=Delete",
       "Error encountered during POST Reset AutoPing: "},
      {ResetStep::Users, 9, "/users.cgi", "login=admin&password=&uid=0&submit=Change",
       "Error encountered during POST Reset Users: "},
      {ResetStep::Network, 1, "/network.cgi",
       "httport=80&ipaddr=192.168.0.100&netmask=255.255.255.0&gateway=192.168.0.1&"
       "samenet=checked&syslog=0.0.0.0",
       "Error encountered during POST Reset Network: "},
  };
  for (const auto& c : cases) {
    const auto posts = PostsOf(c.step, 9, kDefaultLinkBaseAddress);
    // Must stop the test on a mismatch, since posts[0] is read next and an empty list has no such
    // element.
    ASSERT_EQ(posts.size(), c.posts) << c.firstPath;
    EXPECT_EQ(posts[0].path, c.firstPath);
    EXPECT_EQ(FormBody(posts[0].fields), c.firstBody);
    EXPECT_EQ(posts[0].errorPrefix, c.firstPrefix);
  }
  // The table sees only the first post of each step. Here the ninth AutoPing post, which applies
  // settings instead of deleting a target, has an error prefix of its own.
  const auto autoPing = PostsOf(ResetStep::AutoPing, 9, "");
  EXPECT_EQ(FormBody(autoPing[8].fields), "pint=120&pthr=5&ptrl=10&prtr=1&pdel=300&submit=Apply");
  EXPECT_EQ(autoPing[8].errorPrefix, "Error encountered during POST Reset Autoping Settings: ");
  // Index 7 carries uid=7, just as index 0 carries uid=0 in the table; the ninth post goes to a
  // different page.
  const auto users = PostsOf(ResetStep::Users, 9, "");
  EXPECT_EQ(FormBody(users[7].fields), "login=admin&password=&uid=7&submit=Change");
  EXPECT_EQ(users[8].path, "/usersets.cgi");
  EXPECT_EQ(FormBody(users[8].fields), "submit=Submit");
}

}  // namespace
}  // namespace zvk
