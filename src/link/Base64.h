#pragma once

#include <string>
#include <string_view>

namespace zvk {

/// Base64 of `bytes` with the standard alphabet and "=" padding (RFC 4648).
std::string Base64Encode(std::string_view bytes);

}  // namespace zvk
