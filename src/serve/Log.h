#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zvk::serve {

/// Writes "zvkd: LINE" to standard error as one whole write, so that lines of several threads
/// never run together. Control characters in the line are escaped (\n as \x0a), so a name from
/// a file or a controller cannot start a line of its own.
void Say(const std::string& line);

/// The start of a text someone sent, to quote in a message: at most `most` bytes (cut where a
/// UTF-8 character begins) with "..." after a cut, control characters escaped. A megabyte sent
/// is not a megabyte said back.
std::string Excerpt(std::string_view text, std::size_t most = 40);

}  // namespace zvk::serve
