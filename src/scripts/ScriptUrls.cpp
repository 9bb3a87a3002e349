/*
 * Builds the script request path and parses line numbers strictly.
 */
#include "scripts/ScriptUrls.h"

#include <charconv>

namespace zvk {

std::string ScriptPath(const std::string& line) { return "/script?run" + line + "=run"; }

int ScriptLineNumber(const std::string& text) {
  const std::size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) return -1;
  int number = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data() + start, end, number);
  // The whole rest must be digits: " 002" gives 2, "12a" gives -1.
  return error == std::errc() && stop == end ? number : -1;
}

}  // namespace zvk
