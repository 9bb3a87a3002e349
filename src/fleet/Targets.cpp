/*
 * Turns the text a user gives for controllers and outlets into lists of targets, checked against a
 * ControllersFile. TopLevelItems first cuts the text at the commas outside brackets, Expand writes
 * out bracket ranges, and SelectControllers collects the resulting names. For outlet arguments,
 * OutletTargets decides whether some item names a controller, then has an Expansion resolve
 * aliases and groups recursively into TargetSets, which keep the order of first naming and drop
 * repeats. Bad input ends in std::invalid_argument with a sentence for the user, and kMaxTargets
 * bounds the lists.
 */
#include "fleet/Targets.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <set>
#include <stdexcept>
#include <unordered_set>

#include "link/CodePage.h"
#include "platform/Paths.h"

namespace zvk {
namespace {

// Aliases and groups may name each other this deep; deeper is a mistake, and would cost the
// stack.
constexpr int kMaxNesting = 16;

// Splits at the commas that stand outside brackets.
std::vector<std::string_view> TopLevelItems(std::string_view text) {
  std::vector<std::string_view> items;
  int depth = 0;
  std::size_t start = 0;
  // Runs one step past the last character so that the final item is pushed too. An empty text
  // therefore gives one empty item, and "a," gives "a" and "". The items are views into the text,
  // which must outlive them.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || (text[i] == ',' && depth == 0)) {
      items.push_back(text.substr(start, i - start));
      start = i + 1;
    } else if (text[i] == '[') {
      ++depth;
    } else if (text[i] == ']') {
      // A stray ']' leaves the depth at 0; if it went below, later commas would no longer split.
      depth = std::max(0, depth - 1);
    }
  }
  return items;
}

std::invalid_argument BadRange(std::string_view pattern) {
  return std::invalid_argument("\"" + EscapeControls(pattern) +
                               "\" is not a controller range: use rack[01-16] or pdu[1-4,7].");
}

std::invalid_argument TooMany(std::string_view what) {
  return std::invalid_argument("\"" + EscapeControls(what) + "\" names more than " +
                               std::to_string(kMaxTargets) + " controllers.");
}

// The numbers of one bracket, as text padded like their first bound; counted before a single
// one is written.
std::vector<std::string> Numbers(std::string_view inside, std::string_view pattern) {
  struct Range {
    std::string_view low;
    int first, last;
  };
  std::vector<Range> ranges;
  std::size_t count = 0;
  for (std::string_view item : TopLevelItems(inside)) {
    const std::size_t dash = item.find('-');
    // Without a dash the whole item is both bounds, so "7" is the range 7 to 7. A leading dash
    // leaves the low bound empty, which readInt refuses.
    const std::string_view low = item.substr(0, dash);
    const std::string_view high = dash == std::string_view::npos ? low : item.substr(dash + 1);
    int first = 0, last = 0;
    const auto readInt = [&](std::string_view text, int& value) {
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
      // from_chars stops quietly at the first character it cannot use, so the end is checked as
      // well: "1x" would otherwise pass as 1. A number too large for int comes back as an error.
      if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        throw BadRange(pattern);
      }
    };
    readInt(low, first);
    readInt(high, last);
    if (last < first) throw BadRange(pattern);
    // Both bounds count, so 01-16 adds 16 - 1 + 1 = 16. Checking after each range refuses
    // 1-2000000000 before any text is made for it.
    count += static_cast<std::size_t>(last) - static_cast<std::size_t>(first) + 1;
    if (count > kMaxTargets) throw TooMany(pattern);
    ranges.push_back({low, first, last});
  }
  std::vector<std::string> numbers;
  numbers.reserve(count);
  for (const Range& r : ranges) {
    for (int n = r.first; n <= r.last; ++n) {
      std::string text = std::to_string(n);
      // Pads to the width of the low bound as it was typed: 08-10 gives 08, 09, 10, while 8-10
      // gives 8, 9, 10.
      if (text.size() < r.low.size()) text.insert(0, r.low.size() - text.size(), '0');
      numbers.push_back(text);
    }
  }
  return numbers;
}

// The names `pattern` stands for; `whole` is the selector it is part of, for messages.
std::vector<std::string> Expand(std::string_view pattern, std::string_view whole) {
  // Expands the first bracket here and the text after it by recursion, then joins the two. For
  // a[1-2]b[1-2] the numbers are 1, 2 and the rests b1, b2, so the names come out as a1b1, a1b2,
  // a2b1, a2b2.
  const std::size_t open = pattern.find('[');
  if (open == std::string_view::npos) {
    if (pattern.find(']') != std::string_view::npos || pattern.empty()) throw BadRange(whole);
    return {std::string(pattern)};
  }
  const std::size_t close = pattern.find(']', open);
  if (close == std::string_view::npos) throw BadRange(whole);
  const std::string prefix(pattern.substr(0, open));
  const std::vector<std::string> numbers =
      Numbers(pattern.substr(open + 1, close - open - 1), whole);
  // A pattern that ends with its bracket needs one empty rest to join with; Expand itself refuses
  // an empty pattern.
  const std::vector<std::string> rests = pattern.size() > close + 1
                                             ? Expand(pattern.substr(close + 1), whole)
                                             : std::vector<std::string>{""};
  // Checks the product by division, before the names are built. The divisor is at least 1, since a
  // bracket that parses gives at least one number. For [1-1000][1-1000], 1000 is more than 100000
  // / 1000 = 100, so it throws.
  if (numbers.size() > kMaxTargets / rests.size()) throw TooMany(whole);
  std::vector<std::string> names;
  names.reserve(numbers.size() * rests.size());
  for (const std::string& number : numbers) {
    for (const std::string& rest : rests) names.push_back(prefix + number + rest);
  }
  return names;
}

std::vector<std::string> ControllerNames(const ControllersFile& file) {
  std::vector<std::string> names;
  for (const NamedController& c : file.controllers) names.push_back(c.name);
  return names;
}

void RequireController(const std::string& name, const ControllersFile& file) {
  if (file.Find(name) != nullptr) return;
  std::string known;
  for (const std::string& n : ControllerNames(file)) known += (known.empty() ? "" : ", ") + n;
  throw std::invalid_argument("No controller is called \"" + EscapeControls(name) + "\" in " +
                              PathText(file.path) + "; the controllers are " +
                              (known.empty() ? "none" : known) + ".");
}

// Controllers in the order first named, each with its outlet items once each.
class TargetSet {
 public:
  // Splits the outlets so that repeats are dropped item by item. Items are compared as text: a
  // second "3" is dropped, but "1-2" and "1" both stay.
  void Add(const std::string& controller, std::string_view outlets) {
    Entry& entry = Of(controller);
    for (std::string_view item : TopLevelItems(outlets)) AddItem(entry, std::string(item));
  }
  void Merge(const TargetSet& other) {
    for (const Entry& theirs : other.entries_) {
      Entry& mine = Of(theirs.controller);
      for (const std::string& item : theirs.items) AddItem(mine, item);
    }
  }
  std::vector<Target> Targets() const {
    std::vector<Target> targets;
    for (const Entry& entry : entries_) {
      std::string outlets;
      for (const std::string& item : entry.items) outlets += (outlets.empty() ? "" : ",") + item;
      targets.push_back({entry.controller, outlets});
    }
    return targets;
  }

 private:
  struct Entry {
    std::string controller;
    std::vector<std::string> items;
    std::unordered_set<std::string> seen;
  };
  // Finds the controller's entry or appends an empty one. index_ holds positions, not pointers,
  // because entries_ moves its elements when it grows; for the same reason the returned reference
  // holds only until another controller is added.
  Entry& Of(const std::string& controller) {
    const auto [at, added] = index_.try_emplace(controller, entries_.size());
    if (added) {
      // Only a new controller can meet the limit; one already in the set is still found when the
      // set is full.
      if (entries_.size() == kMaxTargets) throw TooMany(controller);
      entries_.push_back({controller, {}, {}});
    }
    return entries_[at->second];
  }
  static void AddItem(Entry& entry, const std::string& item) {
    if (entry.seen.insert(item).second) entry.items.push_back(item);
  }

  std::vector<Entry> entries_;
  std::map<std::string, std::size_t> index_;
};

// The targets of an outlet argument. Each alias and group is worked out once, however often the
// file names it, so a tree of groups costs its size, not the number of its paths.
class Expansion {
 public:
  explicit Expansion(const ControllersFile& file) : file_(file) {}

  // Tries each item as an alias or group first, then as controller:outlets, then as a plain outlet
  // of the controllers in current. "rack[1-2]:3,5" makes rack1 and rack2 current with outlet 3,
  // and then gives 5 to both.
  void Add(std::string_view argument, TargetSet& into, int depth) {
    std::vector<std::string> current;  // the controllers plain outlets belong to
    for (std::string_view item : TopLevelItems(argument)) {
      const std::string key(item);
      if (const TargetSet* named = Named(key, depth)) {
        into.Merge(*named);
        // A plain outlet cannot follow an alias or group, as it would be unclear which controller
        // it belongs to: with an alias web, "rack1:3,web,4" throws at 4.
        current.clear();
      } else if (const std::size_t colon = item.find(':'); colon != std::string_view::npos) {
        current = ExpandNames(item.substr(0, colon));
        for (const std::string& name : current) {
          RequireController(name, file_);
          into.Add(name, item.substr(colon + 1));
        }
      } else if (!current.empty()) {
        for (const std::string& name : current) into.Add(name, item);
      } else {
        throw std::invalid_argument("Say which controller \"" + EscapeControls(key) +
                                    "\" is on, as in rack1:" + EscapeControls(key) + ".");
      }
    }
  }

 private:
  // What an alias or group stands for; nullptr when the key is neither.
  const TargetSet* Named(const std::string& key, int depth) {
    const auto alias = file_.aliases.find(key);
    const auto group = file_.groups.find(key);
    if (alias == file_.aliases.end() && group == file_.groups.end()) return nullptr;
    // Finished keys are answered before the loop and depth checks, since they need no further
    // recursion.
    if (const auto done = done_.find(key); done != done_.end()) return &done->second;
    // A key still in working_ is being expanded further up the call chain. If a names b and b
    // names a, the second visit to a ends here instead of recursing on.
    if (!working_.insert(key).second) {
      throw std::invalid_argument("Aliases and groups refer to each other in a loop.");
    }
    // The argument's own items have depth 0, so a chain of 16 names uses depths 0 to 15 and the
    // 17th is refused.
    if (depth >= kMaxNesting) {
      throw std::invalid_argument("Aliases and groups are nested more than " +
                                  std::to_string(kMaxNesting) + " deep.");
    }
    TargetSet set;
    // Where an alias and a group share a name, the alias is taken.
    if (alias != file_.aliases.end()) {
      Add(alias->second, set, depth + 1);
    } else {
      // Each member gets its own call and so its own current: a plain outlet cannot lean on the
      // controller of the member before it.
      for (const std::string& member : group->second) Add(member, set, depth + 1);
    }
    working_.erase(key);
    // The pointer stays good while later keys are added, because std::map does not move its
    // elements.
    return &done_.emplace(key, std::move(set)).first->second;
  }

  const ControllersFile& file_;
  std::map<std::string, TargetSet> done_;
  std::set<std::string> working_;
};

}  // namespace

std::vector<std::string> ExpandNames(std::string_view pattern) { return Expand(pattern, pattern); }

std::vector<std::string> SelectControllers(std::string_view selector, const ControllersFile& file) {
  std::vector<std::string> names;
  std::unordered_set<std::string> named;
  const auto add = [&](const std::string& name) {
    // Repeats leave before the limit is checked, so naming a controller twice does not count
    // against it.
    if (!named.insert(name).second) return;
    if (names.size() == kMaxTargets) throw TooMany(selector);
    names.push_back(name);
  };
  for (std::string_view item : TopLevelItems(selector)) {
    // "all" adds what is not yet listed, in file order: "rack2,all" puts rack2 first. An empty
    // item is not skipped; ExpandNames throws for it.
    if (item == "all") {
      for (const std::string& name : ControllerNames(file)) add(name);
      continue;
    }
    for (const std::string& name : ExpandNames(item)) {
      RequireController(name, file);
      add(name);
    }
  }
  return names;
}

std::optional<std::vector<Target>> OutletTargets(std::string_view argument,
                                                 const ControllersFile& file) {
  // Plain outlets are fine only when no item names a controller at all.
  const auto names = [&](std::string_view item) {
    const std::string key(item);
    return file.aliases.contains(key) || file.groups.contains(key) ||
           item.find(':') != std::string_view::npos;
  };
  const auto items = TopLevelItems(argument);
  // One item that names something is enough to go on. "3,rack1:4" therefore does not give nullopt
  // but throws in Expansion, because 3 stands before the first controller.
  if (std::none_of(items.begin(), items.end(), names)) return std::nullopt;
  TargetSet targets;
  Expansion(file).Add(argument, targets, 0);
  return targets.Targets();
}

std::string UnknownNames(std::string_view outlets, const ControllersFile& file) {
  std::vector<std::string> words;
  for (std::string_view item : TopLevelItems(outlets)) {
    const std::string word(item);
    const bool numbers =
        !word.empty() && word.find_first_not_of("0123456789- ") == std::string::npos;
    std::string lower = word;
    // tolower is undefined for negative values other than EOF, and char may be signed, hence the
    // cast to unsigned char.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!numbers && lower != "all") words.push_back(EscapeControls(word));
  }
  if (words.empty()) return "";
  const auto list = [](const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
    return text.empty() ? std::string("none") : text;
  };
  std::vector<std::string> aliases, groups;
  for (const auto& [name, target] : file.aliases) aliases.push_back(name);
  for (const auto& [name, members] : file.groups) groups.push_back(name);
  std::string quoted;
  for (const std::string& w : words) quoted += (quoted.empty() ? "\"" : ", \"") + w + "\"";
  return "No controller, group or alias is called " + quoted + " in " + PathText(file.path) +
         "; its controllers are " + list(ControllerNames(file)) + ", its groups " + list(groups) +
         ", its aliases " + list(aliases) +
         ". For a controller that is not in the file, give its address with --address.";
}

}  // namespace zvk
