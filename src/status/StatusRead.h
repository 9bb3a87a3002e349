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

/// A failed request as a person reads it: a reply outside the success range as a sentence with
/// the page and the controller's own code and reason ("The controller has no page /support.htm
/// (404 Not Found)."); any other failure, already a sentence, as it is.
std::string DescribeFailure(std::string_view failure, std::string_view path);

}  // namespace zvk
