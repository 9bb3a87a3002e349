#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zvk::fuzz {

/// The fuzzer's bytes as text.
inline std::string_view Text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

/// The bytes cut at every NUL into the parts a harness needs (an argument list, several pages);
/// missing parts are empty.
inline std::vector<std::string> Parts(std::string_view text, std::size_t count) {
  std::vector<std::string> parts;
  while (parts.size() + 1 < count && !text.empty()) {
    const std::size_t cut = text.find('\0');
    if (cut == std::string_view::npos) break;
    parts.emplace_back(text.substr(0, cut));
    text.remove_prefix(cut + 1);
  }
  parts.emplace_back(text);
  parts.resize(count);
  return parts;
}

}  // namespace zvk::fuzz
