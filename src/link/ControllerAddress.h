#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace zvk {

/// An address that names no controller; what() says why in a sentence.
class AddressError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

/// Where a controller answers: the one parser of the forms a user types, in the window's address
/// field and on zvk's command line alike.
struct ControllerAddress {
  std::string scheme = "http";  ///< "http" or "https"
  std::string host;             ///< a name or an IPv4 or IPv6 address, IPv6 without brackets
  int port = 0;                 ///< 0 when the text names none

  bool Secure() const { return scheme == "https"; }
  /// The port named, else that of the scheme (80 or 443).
  int PortOrDefault() const;
  /// The host as it stands in a URL: an IPv6 address in brackets.
  std::string UrlHost() const;
  /// "https://host:port" with the port named or given; no path.
  std::string BaseUrl(int effectivePort) const;
  /// "host port N", as failures name a controller.
  std::string Describe() const;

  bool operator==(const ControllerAddress&) const = default;
};

/// Reads "host", "host:port", "[v6]:port", a bare IPv6 address, "http://host[:port]" and
/// "https://host[:port]" (a trailing "/" allowed; the scheme in any case). A scheme is never
/// taken for a host name. Throws AddressError for anything else: another scheme, a path, a
/// user name or password in the address, a port outside 1 to 65535, a blank or a control
/// character in the host.
ControllerAddress ParseControllerAddress(std::string_view text);

/// A port typed on its own: 1 to 65535, digits only. Throws AddressError.
int ParsePort(std::string_view text);

}  // namespace zvk
