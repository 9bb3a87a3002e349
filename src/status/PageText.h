#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zvk {

// The controller's pages are read by fixed markers, one byte per character, with 1-based
// positions, case-sensitive searches and the first occurrence winning.

/// 1-based position of the first `marker` in `text`; 0 when absent.
std::size_t FindIn(std::string_view text, std::string_view marker);

/// Up to `count` characters of `text` from 1-based `position`: fewer at the end, none beyond
/// it; a position below 1 counts as 1.
std::string_view Cut(std::string_view text, long long position, std::size_t count);

/// `text` without leading and trailing characters whose code is 32 or below.
std::string_view TrimControlAndBlank(std::string_view text);

}  // namespace zvk
