#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zvk {

/// The largest controllers file read: a file of hundreds of controllers takes a few dozen KiB,
/// and the parser's time and memory grow with the file.
inline constexpr std::size_t kMaxTomlBytes = 1024 * 1024;

/// What the TOML parser is given: `ascii`, or nothing where `problem` says where and why
/// ("LINE:COLUMN: sentence").
struct TomlForParser {
  std::string ascii;
  std::optional<std::string> problem;
};

/// The text made safe for the TOML parser (toml++ 3.3), which asserts on a table header that
/// does not begin with a name ("[#x]", "[" and a NUL) and reaches an unreachable point, undefined
/// behaviour in a release build, on many a character outside ASCII where it looks for blanks,
/// also inside what a broken line turns into a value. So the parser sees ASCII only, with the same
/// meaning: a character outside ASCII in a double-quoted string goes to it as a \u escape, one in
/// a comment as "?"; anywhere else (a bare name, single quotes) it is refused, as are bytes that
/// are not UTF-8, control characters (TOML allows none but tab) and such table headers.
TomlForParser PrepareTomlForParser(std::string_view text);

}  // namespace zvk
