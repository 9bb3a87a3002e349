#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zvk {

/// Base64 of `bytes` with the standard alphabet and "=" padding (RFC 4648).
std::string Base64Encode(std::string_view bytes);

/// The bytes of standard Base64, padding optional; nullopt for a character outside the
/// alphabet.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace zvk
