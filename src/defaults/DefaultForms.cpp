/*
 * Builds the form posts that put a controller's settings back to factory values, without sending
 * anything. PostsOf maps each reset step to its posts; the caller sends them in order and keeps
 * the pause each one carries. The controller type selects names and link pages from tables indexed
 * by type, 0 to 20, so UnitNameFields and LinkFields check the range before they look anything up.
 * Types outside it still get outlet names and link descriptions.
 */
#include "defaults/DefaultForms.h"

#include <array>

namespace zvk {
namespace {

using std::chrono::milliseconds;
// Every post but the network form carries this pause; TForm1::ResetNetwork does its own waiting
// after that one.
constexpr milliseconds kSettle{500};
constexpr int kOutlets = 8;
constexpr int kUsers = 8;
constexpr int kAutoPingEntries = 8;

// The controller name each type gets back; empty where the form gets no name field. Type 16
// takes the name of type 20, as the controllers of that type ship.
constexpr std::array<const char*, 21> kControllerNames = {
    "",
    "Kestrel Switch Unit",
    "Larkspur Switch",
    "Larkspur Switch II",
    "Larkspur Switch III",
    "Kestrel Switch Unit II",
    "Tamsin Rack Unit",
    "",
    "Kestrel Switch Unit III",
    "Larkspur Switch IV",
    "Larkspur Switch V",
    "Larkspur Switch VI",
    "Larkspur Switch VII",
    "Brannock Relay",
    "Brannock Relay II",
    "Brannock Relay III",
    "Wicker Injector 48",
    "Wicker Injector 15",
    "Wicker Injector 24",
    "Wicker Injector 24 V2",
    "",
};

// The pages of the four link addresses, by type (2 to 20).
constexpr std::array<std::array<const char*, 4>, 21> kLinkPages = {{
    {},
    {},
    {"/5.html", "/6.html", "/7.html", "/8.html"},
    {"/5.html", "/6.html", "/7.html", "/8.html"},
    {"/5.html", "/6.html", "/7.html", "/8.html"},
    {"/1.html", "/2.html", "/3.html", "/4.html"},
    {"/H.html", "/I.html", "/J.html", "/K.html"},
    {"/T.html", "/U.html", "/V.html", "/W.html"},
    {"/L.html", "/M.html", "/N.html", "/O.html"},
    {"/P.html", "/Q.html", "/R.html", "/S.html"},
    {"/12.html", "/13.html", "/14.html", "/15.html"},
    {"/1E.html", "/1F.html", "/1G.html", "/1H.html"},
    {"/1Q.html", "/1R.html", "/1S.html", "/1T.html"},
    {"/9.html", "/A.html", "/B.html", "/C.html"},
    {"/9.html", "/A.html", "/B.html", "/C.html"},
    {"/1M.html", "/1N.html", "/1O.html", "/1P.html"},
    {"/D.html", "/E.html", "/F.html", "/G.html"},
    {"/X.html", "/Y.html", "/Z.html", "/0.html"},
    {"/16.html", "/17.html", "/18.html", "/19.html"},
    {"/1I.html", "/1J.html", "/1K.html", "/1L.html"},
    {"/T.html", "/U.html", "/V.html", "/W.html"},
}};

constexpr const char* kLinkDescriptions[] = {
    "lnkdesc1=Manual", "lnkdesc2=FAQ", "lnkdesc3=Product Information", "lnkdesc4=Halvorn, Inc."};

// The outlet names: the first rule that matches the type wins.
std::string OutletName(int controllerType, int outlet) {
  const std::string n = std::to_string(outlet);
  // Outlets 1 to 4 belong to bus A and 5 to 8 to bus B, so outlet 5 becomes "Outlet 5 - Bus B".
  if (controllerType == 1 || controllerType == 5 || controllerType == 8) {
    return "Outlet " + n + (outlet <= 4 ? " - Bus A" : " - Bus B");
  }
  if (controllerType >= 17) return "Port " + n;
  if (controllerType >= 14 && controllerType <= 16) return "Relay " + n;
  return "Outlet " + n;
}

std::vector<FormPost> Repeat(int times, const FormPost& post) {
  return std::vector<FormPost>(static_cast<std::size_t>(times), post);
}

// Makes nine posts: eight deletions, then the common settings. Every deletion names pid 0 instead
// of counting up, which clears the list only if the controller moves the remaining entries up
// after each one.
std::vector<FormPost> AutoPingPosts() {
  std::vector<FormPost> posts =
      Repeat(kAutoPingEntries, {"/autoping.cgi",
                                {"pid=0", "del=Delete"},
                                "Error encountered during POST Reset AutoPing: ",
                                kSettle});
  posts.push_back({"/autoping.cgi",
                   {"pint=120", "pthr=5", "ptrl=10", "prtr=1", "pdel=300", "submit=Apply"},
                   "Error encountered during POST Reset Autoping Settings: ",
                   kSettle});
  return posts;
}

// Accounts are numbered from 0, unlike outlets, so uid runs from 0 to 7; a ninth post then submits
// the user settings form.
std::vector<FormPost> UserPosts() {
  std::vector<FormPost> posts;
  for (int uid = 0; uid < kUsers; ++uid) {
    // The account's own password field stays empty: the factory account has none.
    posts.push_back({"/users.cgi",
                     {"login=admin", "password=", "uid=" + std::to_string(uid), "submit=Change"},
                     "Error encountered during POST Reset Users: ",
                     kSettle});
  }
  posts.push_back({"/usersets.cgi", {"submit=Submit"}, "Error encountered during POST: ", kSettle});
  return posts;
}

}  // namespace

// Yields nine fields where the type has a controller name and eight otherwise, as for types 0, 7
// and 20 and those outside the table. Without the range test the lookup would read past the array.
std::vector<std::string> UnitNameFields(int controllerType) {
  std::vector<std::string> fields;
  if (controllerType >= 0 && controllerType <= 20 &&
      *kControllerNames[static_cast<std::size_t>(controllerType)] != '\0') {
    fields.push_back(std::string("ctrlname=") +
                     kControllerNames[static_cast<std::size_t>(controllerType)]);
  }
  for (int n = 1; n <= kOutlets; ++n) {
    fields.push_back("outname" + std::to_string(n) + "=" + OutletName(controllerType, n));
  }
  return fields;
}

// Type 0 gets no fields. Type 1 gets pairs of the bare base address and "Link n". The others get
// four descriptions and then, for types 2 to 20, four addresses: lnkhref1 of type 5 is the base
// address plus "/1.html".
std::vector<std::string> LinkFields(int controllerType, const std::string& linkBaseAddress) {
  std::vector<std::string> fields;
  if (controllerType == 0) return fields;
  if (controllerType == 1) {
    for (int n = 1; n <= 4; ++n) {
      const std::string i = std::to_string(n);
      fields.push_back("lnkhref" + i + "=" + linkBaseAddress);
      fields.push_back("lnkdesc" + i + "=Link " + i);
    }
    return fields;
  }
  fields.assign(std::begin(kLinkDescriptions), std::end(kLinkDescriptions));
  // Rows 0 and 1 of kLinkPages hold null pointers, and appending one to a string is undefined
  // behaviour, so only types 2 to 20 may pass here.
  if (controllerType < 2 || controllerType > 20) return fields;  // descriptions only
  const auto& pages = kLinkPages[static_cast<std::size_t>(controllerType)];
  for (std::size_t i = 0; i < pages.size(); ++i) {
    fields.push_back("lnkhref" + std::to_string(i + 1) + "=" + linkBaseAddress + pages[i]);
  }
  return fields;
}

std::vector<FormPost> PostsOf(ResetStep step, int controllerType,
                              const std::string& linkBaseAddress) {
  switch (step) {
    case ResetStep::OutletNames:
      // The last value turns off event processing after the post; where a post leaves it out,
      // events are processed.
      return {{"/unitnames.cgi", UnitNameFields(controllerType),
               "Error encountered during POST Reset Outlets: ", kSettle, false}};
    case ResetStep::Links:
      return {{"/userlinks.cgi", LinkFields(controllerType, linkBaseAddress),
               "Error encountered during POST Links: ", kSettle}};
    case ResetStep::PowerRecovery:
      return {{"/powloss.cgi", {"recmode=0"}, "Error encountered during POST: ", kSettle}};
    case ResetStep::Delay:
      return {{"/delay.cgi",
               {"lockdel=3", "seqdelay=10", "refdelay=5", "refresh=checked"},
               "Error encountered during POST ResetDelay:",
               kSettle}};
    case ResetStep::AutoPing:
      return AutoPingPosts();
    case ResetStep::Users:
      return UserPosts();
    case ResetStep::Network:
      // This post sets the controller's own address, so later requests to the old one may go
      // unanswered; keep the step last.
      return {{"/network.cgi",
               {"httport=80", "ipaddr=192.168.0.100", "netmask=255.255.255.0",
                "gateway=192.168.0.1", "samenet=checked", "syslog=0.0.0.0"},
               "Error encountered during POST Reset Network: ",
               milliseconds(0),
               false}};
  }
  return {};
}

}  // namespace zvk
