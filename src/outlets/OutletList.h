#pragma once

#include <string_view>
#include <vector>

namespace zvk {

inline constexpr int kOutletCount = 8;

/// Outlet numbers from "all", a number, or a list of numbers and ranges such as "1,3,5-7";
/// sorted, each once. Throws std::invalid_argument with a sentence naming the bad part.
std::vector<int> ParseOutletList(std::string_view text);

}  // namespace zvk
