/*
 * Takes a typed address apart into scheme, host and port, and joins the parts again for URLs and
 * messages. ParseControllerAddress narrows a view of the text: the scheme goes first, then one
 * trailing slash, and the rest is read as a bracketed IPv6 address, a bare one, or a host with an
 * optional port. The host of each form must pass CheckHost, and a port must pass ParsePort.
 * Refusals are thrown as AddressError.
 */
#include "link/ControllerAddress.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "link/CodePage.h"

namespace zvk {
namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  // std::tolower is defined only for unsigned char values and EOF, so a negative char must not
  // reach it.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

bool HostCharacter(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Bytes from 0x80 up are let through, so a name in UTF-8 passes; blanks and control characters
  // do not.
  return std::isalnum(u) != 0 || c == '.' || c == '-' || c == '_' || u >= 0x80;
}

bool Ipv6Character(char c) {
  // An address with a zone such as "%eth0" does not pass, as "%" is not in the set.
  return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '.';
}

// An empty host is refused under either rule; the parser passes "" to raise this error for
// misplaced brackets.
void CheckHost(std::string_view host, bool ipv6, std::string_view text) {
  const bool ok = !host.empty() && (ipv6 ? std::all_of(host.begin(), host.end(), Ipv6Character)
                                         : std::all_of(host.begin(), host.end(), HostCharacter));
  if (!ok) {
    throw AddressError("\"" + EscapeControls(text) + "\" is not a controller address: use a host " +
                       "name or IP address, optionally with :port, http:// or https://.");
  }
}

// Splits off the scheme; a text without "://" is plain http.
std::string_view TakeScheme(std::string_view& rest, ControllerAddress& address) {
  const std::size_t mark = rest.find("://");
  if (mark == std::string_view::npos) return rest;
  const std::string scheme = Lower(rest.substr(0, mark));
  if (scheme != "http" && scheme != "https") {
    throw AddressError("\"" + EscapeControls(rest) + "\" is not a controller address: only " +
                       "http:// and https:// are spoken.");
  }
  address.scheme = scheme;
  rest.remove_prefix(mark + 3);
  return rest;
}

}  // namespace

int ControllerAddress::PortOrDefault() const { return port != 0 ? port : Secure() ? 443 : 80; }

std::string ControllerAddress::UrlHost() const {
  // A name or IPv4 address that passed CheckHost holds no colon, so a colon marks IPv6.
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

std::string ControllerAddress::BaseUrl(int effectivePort) const {
  return scheme + "://" + UrlHost() + ":" + std::to_string(effectivePort);
}

std::string ControllerAddress::Describe() const {
  return host + " port " + std::to_string(PortOrDefault());
}

int ParsePort(std::string_view text) {
  int port = 0;
  // from_chars stops at the first character that is no digit, so "80x" is caught by comparing
  // `end`; a number too big for int comes back as an error. Leading zeros are accepted: "0080" is
  // 80.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || port < 1 ||
      port > 65535 || text.front() == '-' || text.front() == '+') {
    throw AddressError("\"" + EscapeControls(text) + "\" is not a port: use 1 to 65535.");
  }
  return port;
}

ControllerAddress ParseControllerAddress(std::string_view text) {
  ControllerAddress address;
  std::string_view rest = text;
  TakeScheme(rest, address);
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  if (rest.find('/') != std::string_view::npos || rest.find('?') != std::string_view::npos) {
    throw AddressError("\"" + EscapeControls(text) + "\" is not a controller address: leave out " +
                       "the page; zvk asks for the pages itself.");
  }
  if (rest.find('@') != std::string_view::npos) {
    // Not echoed: what comes before the "@" may be a password.
    throw AddressError(
        "The address carries a user name or password: give them with --user and "
        "the password options instead.");
  }
  if (rest.starts_with('[')) {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) CheckHost("", true, text);
    // The "[" stands at 0, so `close` is at least 1; "[]" yields an empty host, which CheckHost
    // refuses.
    address.host = std::string(rest.substr(1, close - 1));
    CheckHost(address.host, true, text);
    const std::string_view after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') CheckHost("", true, text);
      address.port = ParsePort(after.substr(1));
    }
    return address;
  }
  const std::size_t colons = static_cast<std::size_t>(std::count(rest.begin(), rest.end(), ':'));
  if (colons > 1) {  // an IPv6 address without brackets, and so without a port
    address.host = std::string(rest);
    CheckHost(address.host, true, text);
    return address;
  }
  const std::size_t colon = rest.find(':');
  address.host = std::string(rest.substr(0, colon));
  CheckHost(address.host, false, text);
  // A colon with nothing behind it is an error, not a missing port: ParsePort refuses the empty
  // text.
  if (colon != std::string_view::npos) address.port = ParsePort(rest.substr(colon + 1));
  return address;
}

}  // namespace zvk
