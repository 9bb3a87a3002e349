#pragma once

#include <string>
#include <string_view>

namespace zvk {

inline constexpr const char* kInvalidCredentials = "Invalid username or password";
inline constexpr const char* kPageNotFound = "Page Not Found";

/// What a failed status page request tells the user when the controller refused it: the
/// credentials ("Forbidden" wins) or a missing page. Empty for any other failure, which is shown
/// as it is.
std::string StatusRefusal(std::string_view failure);

}  // namespace zvk
