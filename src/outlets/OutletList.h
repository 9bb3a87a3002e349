#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace zvk {

inline constexpr int kOutletCount = 8;

/// An outlet list as typed: "all" in any case, numbers, ranges such as 5-7, and outlet names,
/// separated by commas. Names are matched once the controller's own names are known.
struct OutletSelection {
  bool all = false;
  std::vector<int> numbers;
  std::vector<std::string> names;  ///< UTF-8, as typed without surrounding blanks
};

/// Reads an outlet list; an item made of digits (and a dash between them) is a number or range,
/// anything else a name. Throws std::invalid_argument with a sentence naming the bad part: an
/// empty item, a number outside 1 to 8, an empty range.
OutletSelection ParseOutletSelection(std::string_view text);

/// The outlets a selection names, sorted, each once. A name matches an outlet name (UTF-8)
/// exactly but for the case of ASCII letters and surrounding blanks. Throws
/// std::invalid_argument, listing the outlets and their names, for a name that matches no
/// outlet or several.
std::vector<int> ResolveOutlets(const OutletSelection& selection,
                                const std::array<std::string, kOutletCount>& outletNames);

/// Outlet numbers from "all", numbers and ranges ("1,3,5-7"), where names mean nothing; sorted,
/// each once. Throws std::invalid_argument with a sentence naming the bad part.
std::vector<int> ParseOutletList(std::string_view text);

}  // namespace zvk
