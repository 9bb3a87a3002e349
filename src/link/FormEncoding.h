#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zvk {

/// application/x-www-form-urlencoded form of UTF-8 text: a space becomes "+", A-Z, a-z, 0-9 and
/// "*-._" stay, every other byte becomes "%" and two upper-case hex digits.
std::string FormEncode(std::string_view utf8);

/// The body of a form post: each "name=value" line has name and value encoded apart (split at
/// the first "="), a line without "=" is encoded whole; lines are joined by "&".
std::string FormBody(const std::vector<std::string>& fields);

/// The text of one encoded name or value: "+" a space, "%" and two hex digits that byte; a "%"
/// without them stays as it is.
std::string FormDecode(std::string_view text);

/// The name-value pairs of an encoded form or query ("a=1&b=x+y"), decoded, in order.
std::vector<std::pair<std::string, std::string>> FormFields(std::string_view text);

/// The decoded value of the first field called `name`; empty where there is none.
std::string FormField(std::string_view text, std::string_view name);

}  // namespace zvk
