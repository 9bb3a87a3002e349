/*
 * Searches and slices text by positions counted from 1, leaving 0 free to mean absent. The views
 * returned point into the caller's text and must not outlive it.
 */
#include "status/PageText.h"

namespace zvk {

std::size_t FindIn(std::string_view text, std::string_view marker) {
  const std::size_t at = text.find(marker);
  return at == std::string_view::npos ? 0 : at + 1;
}

std::string_view Cut(std::string_view text, long long position, std::size_t count) {
  const auto start = static_cast<std::size_t>(position < 1 ? 0 : position - 1);
  // substr would throw for a start beyond the end.
  if (start >= text.size()) return {};
  return text.substr(start, count);
}

std::string_view TrimControlAndBlank(std::string_view text) {
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace zvk
