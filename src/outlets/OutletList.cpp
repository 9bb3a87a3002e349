#include "outlets/OutletList.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <string>

namespace zvk {
namespace {

int ParseOutletNumber(std::string_view text, std::string_view item) {
  int number = 0;
  const auto* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, number);
  if (text.empty() || ec != std::errc() || ptr != end || number < 1 || number > kOutletCount) {
    throw std::invalid_argument("\"" + std::string(item) + "\" is not an outlet: use 1 to " +
                                std::to_string(kOutletCount) + ", a range such as 5-7, or all.");
  }
  return number;
}

}  // namespace

std::vector<int> ParseOutletList(std::string_view text) {
  std::vector<int> outlets;
  if (text == "all") {
    for (int n = 1; n <= kOutletCount; ++n) outlets.push_back(n);
    return outlets;
  }
  std::size_t start = 0;
  do {
    const std::size_t comma = text.find(',', start);
    const std::string_view item = text.substr(start, comma - start);
    const std::size_t dash = item.find('-');
    const int first = ParseOutletNumber(item.substr(0, dash), item);
    const int last =
        dash == std::string_view::npos ? first : ParseOutletNumber(item.substr(dash + 1), item);
    if (last < first) {
      throw std::invalid_argument("\"" + std::string(item) + "\" is an empty range of outlets.");
    }
    for (int n = first; n <= last; ++n) outlets.push_back(n);
    start = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
  } while (start <= text.size());
  std::sort(outlets.begin(), outlets.end());
  outlets.erase(std::unique(outlets.begin(), outlets.end()), outlets.end());
  return outlets;
}

}  // namespace zvk
