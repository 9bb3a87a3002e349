#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zvk::httpd {

/// One request as a client sent it.
struct Request {
  std::string method;
  std::string target;   ///< path and query as sent: "/outlet?3=ON"
  std::string version;  ///< "HTTP/1.0"
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string peer;  ///< the client's address

  /// The first value of a header, by case-insensitive name; empty when absent.
  std::string Header(std::string_view name) const;
  /// The target before "?", and after it ("" when there is none).
  std::string Path() const;
  std::string Query() const;
};

/// Reads a request's head: the request line and the header lines, without the empty line that
/// ends them. Lines may end in CRLF or LF. nullopt for anything that is not an HTTP/1.x request
/// (a line without a method, target and version, a header line without a colon).
std::optional<Request> ParseRequestHead(std::string_view head);

/// How many body bytes a head announces: 0 without Content-Length. nullopt when it cannot be
/// told (a length that is not a number, two different lengths, a body sent in chunks).
std::optional<std::size_t> AnnouncedBodyLength(const Request& head);

/// Whether two header names are the same, ignoring the case of ASCII letters.
bool SameHeaderName(std::string_view a, std::string_view b);

}  // namespace zvk::httpd
