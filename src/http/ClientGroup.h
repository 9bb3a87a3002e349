#pragma once

#include <string>

struct sockaddr;

namespace zvk::http {

/// The client a connection counts against for the limits per client: its IPv4 address, or the
/// /64 network of its IPv6 address (one host may hold a whole /64 and pick any address in it).
/// An IPv4 address mapped into IPv6 counts as the IPv4 address.
std::string ClientGroup(const sockaddr& address);

/// The address as text: "127.0.0.1", "::1".
std::string AddressText(const sockaddr& address);

}  // namespace zvk::http
