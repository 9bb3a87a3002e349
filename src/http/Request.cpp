/*
 * Looks things up in a request already read: a header search walks the stored list in order, and
 * the target is split at its first "?".
 */
#include <algorithm>
#include <cctype>

#include "http/HttpServer.h"

namespace zvk::http {

bool SameHeaderName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

std::string Request::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (SameHeaderName(key, name)) return value;
  }
  return "";
}

// Without a "?" find gives npos, and substr then keeps the whole target.
std::string Request::Path() const { return target.substr(0, target.find('?')); }

std::string Request::Query() const {
  const std::size_t mark = target.find('?');
  return mark == std::string::npos ? "" : target.substr(mark + 1);
}

}  // namespace zvk::http
