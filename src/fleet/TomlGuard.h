#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zvk {

/// The largest controllers file read: a file of hundreds of controllers takes a few dozen KiB,
/// and the parser's time and memory grow with the file.
inline constexpr std::size_t kMaxTomlBytes = 1024 * 1024;

/// Where and why the TOML parser would stumble over `text`, checked before it sees it: "LINE:
/// COLUMN: sentence", or nullopt when the text may be parsed. The parser (toml++ 3.3) asserts or
/// reaches an unreachable point, undefined behaviour in a release build, on a table header that
/// does not begin with a name ("[#x]", "[" and a NUL) and on a character outside ASCII where it
/// looks for blanks (outside quotes and comments); it also has no business with bytes that are not
/// UTF-8 or with control characters, which TOML allows nowhere.
std::optional<std::string> WhyTomlParserWouldStumble(std::string_view text);

}  // namespace zvk
