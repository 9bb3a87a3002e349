#pragma once

#include <string>
#include <string_view>

namespace zvk {

/// UTF-8 to the UTF-16 of Windows' wide functions, and back.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view wide);

}  // namespace zvk
