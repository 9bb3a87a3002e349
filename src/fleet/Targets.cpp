#include "fleet/Targets.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "platform/Paths.h"

namespace zvk {
namespace {

// Splits at the commas that stand outside brackets.
std::vector<std::string_view> TopLevelItems(std::string_view text) {
  std::vector<std::string_view> items;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || (text[i] == ',' && depth == 0)) {
      items.push_back(text.substr(start, i - start));
      start = i + 1;
    } else if (text[i] == '[') {
      ++depth;
    } else if (text[i] == ']') {
      depth = std::max(0, depth - 1);
    }
  }
  return items;
}

std::invalid_argument BadRange(std::string_view pattern) {
  return std::invalid_argument("\"" + std::string(pattern) +
                               "\" is not a controller range: use rack[01-16] or pdu[1-4,7].");
}

// The numbers of one bracket, as text padded like their first bound.
std::vector<std::string> Numbers(std::string_view inside, std::string_view pattern) {
  std::vector<std::string> numbers;
  for (std::string_view item : TopLevelItems(inside)) {
    const std::size_t dash = item.find('-');
    const std::string_view low = item.substr(0, dash);
    const std::string_view high = dash == std::string_view::npos ? low : item.substr(dash + 1);
    int first = 0, last = 0;
    const auto readInt = [&](std::string_view text, int& value) {
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        throw BadRange(pattern);
      }
    };
    readInt(low, first);
    readInt(high, last);
    if (last < first || last - first > 10000) throw BadRange(pattern);
    for (int n = first; n <= last; ++n) {
      std::string text = std::to_string(n);
      if (text.size() < low.size()) text.insert(0, low.size() - text.size(), '0');
      numbers.push_back(text);
    }
  }
  return numbers;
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
  throw std::invalid_argument("No controller is called \"" + name + "\" in " + PathText(file.path) +
                              "; the controllers are " + (known.empty() ? "none" : known) + ".");
}

void AddOnce(std::vector<std::string>& names, const std::string& name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

void AddOutlets(std::vector<Target>& targets, const std::string& controller,
                std::string_view outlets) {
  for (Target& t : targets) {
    if (t.controller == controller) {
      t.outlets += "," + std::string(outlets);
      return;
    }
  }
  targets.push_back({controller, std::string(outlets)});
}

// Adds one argument's items; `current` holds the controllers plain outlets belong to.
void AddItems(std::string_view argument, const ControllersFile& file, std::vector<Target>& targets,
              int depth) {
  if (depth > 8) throw std::invalid_argument("Aliases and groups refer to each other in a loop.");
  std::vector<std::string> current;
  for (std::string_view item : TopLevelItems(argument)) {
    const std::string key(item);
    if (const auto alias = file.aliases.find(key); alias != file.aliases.end()) {
      AddItems(alias->second, file, targets, depth + 1);
      current.clear();
    } else if (const auto group = file.groups.find(key); group != file.groups.end()) {
      for (const std::string& member : group->second) {
        AddItems(member, file, targets, depth + 1);
      }
      current.clear();
    } else if (const std::size_t colon = item.find(':'); colon != std::string_view::npos) {
      current = ExpandNames(item.substr(0, colon));
      for (const std::string& name : current) {
        RequireController(name, file);
        AddOutlets(targets, name, item.substr(colon + 1));
      }
    } else if (!current.empty()) {
      for (const std::string& name : current) AddOutlets(targets, name, item);
    } else {
      throw std::invalid_argument("Say which controller \"" + key + "\" is on, as in rack1:" + key +
                                  ".");
    }
  }
}

}  // namespace

std::vector<std::string> ExpandNames(std::string_view pattern) {
  const std::size_t open = pattern.find('[');
  if (open == std::string_view::npos) {
    if (pattern.find(']') != std::string_view::npos || pattern.empty()) throw BadRange(pattern);
    return {std::string(pattern)};
  }
  const std::size_t close = pattern.find(']', open);
  if (close == std::string_view::npos) throw BadRange(pattern);
  std::vector<std::string> names;
  const std::string prefix(pattern.substr(0, open));
  for (const std::string& number : Numbers(pattern.substr(open + 1, close - open - 1), pattern)) {
    for (const std::string& rest : pattern.size() > close + 1
                                       ? ExpandNames(pattern.substr(close + 1))
                                       : std::vector<std::string>{""}) {
      names.push_back(prefix + number + rest);
    }
  }
  return names;
}

std::vector<std::string> SelectControllers(std::string_view selector, const ControllersFile& file) {
  std::vector<std::string> names;
  for (std::string_view item : TopLevelItems(selector)) {
    if (item == "all") {
      for (const std::string& name : ControllerNames(file)) AddOnce(names, name);
      continue;
    }
    for (const std::string& name : ExpandNames(item)) {
      RequireController(name, file);
      AddOnce(names, name);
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
  if (std::none_of(items.begin(), items.end(), names)) return std::nullopt;
  std::vector<Target> targets;
  AddItems(argument, file, targets, 0);
  return targets;
}

}  // namespace zvk
