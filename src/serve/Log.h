#pragma once

#include <string>

namespace zvk::serve {

/// Writes "zvkd: LINE" to standard error as one whole write, so that lines of several threads
/// never run together. Control characters in the line are escaped (\n as \x0a), so a name from
/// a file or a controller cannot start a line of its own.
void Say(const std::string& line);

}  // namespace zvk::serve
