/*
 * Turns text such as "1,5-7,lamp" into sorted outlet numbers without duplicates, in two steps.
 * Parsing needs no outlet names: it checks numbers and ranges and sets names aside, and resolving
 * looks those up once the names are known. Bad input ends in std::invalid_argument with a message
 * meant for the user.
 */
#include "outlets/OutletList.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <string>

namespace zvk {
namespace {

std::invalid_argument NotAnOutlet(std::string_view item) {
  return std::invalid_argument("\"" + std::string(item) + "\" is not an outlet: use 1 to " +
                               std::to_string(kOutletCount) +
                               ", a range such as 5-7, a name, or all.");
}

std::string_view Trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Changes A to Z only, whatever the locale; other bytes, such as those of UTF-8 letters, have to
// match exactly.
std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// At least one digit is required, so "-" alone counts as a name, while "5-" counts as a number and
// is refused later.
bool DigitsAndDashes(std::string_view item) {
  return !item.empty() && item.find_first_not_of("0123456789-") == std::string_view::npos &&
         item.find_first_of("0123456789") != std::string_view::npos;
}

// The whole of `text` must be a number in range: "3x" stops early and fails on ptr, and a huge
// number fails on ec. The error quotes `item`, the full entry as typed.
int OutletNumber(std::string_view text, std::string_view item) {
  int number = 0;
  const auto* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, number);
  if (text.empty() || ec != std::errc() || ptr != end || number < 1 || number > kOutletCount) {
    throw NotAnOutlet(item);
  }
  return number;
}

// "5-7" adds 5, 6 and 7; "5" is a range of one. "-3" fails on its empty first half, and "1-2-3" on
// "2-3", which is not one number.
void AddNumbers(std::string_view item, std::vector<int>& numbers) {
  const std::size_t dash = item.find('-');
  const int first = OutletNumber(item.substr(0, dash), item);
  const int last =
      dash == std::string_view::npos ? first : OutletNumber(item.substr(dash + 1), item);
  if (last < first) {
    throw std::invalid_argument("\"" + std::string(item) + "\" is an empty range of outlets.");
  }
  for (int n = first; n <= last; ++n) numbers.push_back(n);
}

std::string OutletsAndNames(const std::array<std::string, kOutletCount>& outletNames) {
  std::string text;
  for (int n = 1; n <= kOutletCount; ++n) {
    text += (n > 1 ? ", " : "") + std::to_string(n) + " \"" +
            outletNames[static_cast<std::size_t>(n - 1)] + "\"";
  }
  return text;
}

// Expects `name` already trimmed, as ParseOutletSelection() leaves it. A name that several outlets
// share is refused rather than settled by taking the first.
int OutletCalled(std::string_view name, const std::array<std::string, kOutletCount>& outletNames) {
  std::vector<int> matches;
  for (int n = 1; n <= kOutletCount; ++n) {
    if (AsciiLower(Trimmed(outletNames[static_cast<std::size_t>(n - 1)])) == AsciiLower(name)) {
      matches.push_back(n);
    }
  }
  if (matches.size() == 1) return matches.front();
  if (matches.empty()) {
    throw std::invalid_argument("No outlet is called \"" + std::string(name) +
                                "\"; the outlets are " + OutletsAndNames(outletNames) + ".");
  }
  std::string numbers;
  // Matches 2, 4 and 7 read "2, 4 and 7".
  for (std::size_t i = 0; i < matches.size(); ++i) {
    numbers += (i == 0                    ? ""
                : i + 1 == matches.size() ? " and "
                                          : ", ") +
               std::to_string(matches[i]);
  }
  throw std::invalid_argument("Outlets " + numbers +
                              (matches.size() == 2 ? " are both" : " are all") + " called \"" +
                              std::string(name) + "\": use the number.");
}

std::vector<int> SortedOnce(std::vector<int> outlets) {
  // std::unique drops only equal neighbours, so the sort has to come first.
  std::sort(outlets.begin(), outlets.end());
  outlets.erase(std::unique(outlets.begin(), outlets.end()), outlets.end());
  return outlets;
}

}  // namespace

OutletSelection ParseOutletSelection(std::string_view text) {
  OutletSelection selection;
  std::size_t start = 0;
  do {
    const std::size_t comma = text.find(',', start);
    // Without a comma the length is huge, and substr cuts it to the end of the text.
    const std::string_view item = Trimmed(text.substr(start, comma - start));
    // Tested before names, so an outlet called "all" can be chosen only by its number.
    if (AsciiLower(item) == "all") {
      selection.all = true;
    } else if (item.empty() || DigitsAndDashes(item)) {
      // An empty item is sent here to be refused, so "1,,3" and an empty text both throw.
      AddNumbers(item, selection.numbers);
    } else {
      selection.names.emplace_back(item);
    }
    // After a last comma, as in "1,", start equals the size and one more, empty item is read; size
    // + 1 ends the loop.
    start = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
  } while (start <= text.size());
  return selection;
}

std::vector<int> ResolveOutlets(const OutletSelection& selection,
                                const std::array<std::string, kOutletCount>& outletNames) {
  std::vector<int> outlets = selection.numbers;
  if (selection.all) {
    for (int n = 1; n <= kOutletCount; ++n) outlets.push_back(n);
  }
  // Names are looked up even when `all` is set, so a misspelt one is still reported.
  for (const std::string& name : selection.names) {
    outlets.push_back(OutletCalled(name, outletNames));
  }
  return SortedOnce(std::move(outlets));
}

std::vector<int> ParseOutletList(std::string_view text) {
  const OutletSelection selection = ParseOutletSelection(text);
  // Names are refused first, so the empty name table passed below is never searched.
  if (!selection.names.empty()) throw NotAnOutlet(selection.names.front());
  return ResolveOutlets(selection, {});
}

}  // namespace zvk
