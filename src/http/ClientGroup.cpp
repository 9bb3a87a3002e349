/*
 * Turns a socket address into text, either the exact address or the group that per-client limits
 * count by, with IPv4-mapped IPv6 reduced to IPv4 first in both.
 */
#include "http/ClientGroup.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstring>

namespace zvk::http {
namespace {

std::string Text(int family, const void* address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (inet_ntop(family, address, text, sizeof text) == nullptr) return "";
  return text;
}

// The IPv4 address inside an IPv4-mapped IPv6 address (::ffff:a.b.c.d), if it is one.
bool MappedIpv4(const in6_addr& address, in_addr& v4) {
  static const unsigned char prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::memcmp(address.s6_addr, prefix, sizeof prefix) != 0) return false;
  std::memcpy(&v4, address.s6_addr + 12, sizeof v4);
  return true;
}

}  // namespace

std::string AddressText(const sockaddr& address) {
  if (address.sa_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
    in_addr v4{};
    if (MappedIpv4(v6, v4)) return Text(AF_INET, &v4);
    return Text(AF_INET6, &v6);
  }
  if (address.sa_family == AF_INET) {
    return Text(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr);
  }
  // Other families give empty text, so in ClientGroup they all share one group.
  return "";
}

std::string ClientGroup(const sockaddr& address) {
  if (address.sa_family != AF_INET6) return AddressText(address);
  in6_addr network = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
  in_addr v4{};
  // Must precede the masking: mapped addresses begin with eight zero bytes, so all IPv4 clients
  // would otherwise merge into "::/64".
  if (MappedIpv4(network, v4)) return Text(AF_INET, &v4);
  // Clears the host half: 2001:db8:1:2:3:4:5:6 becomes "2001:db8:1:2::/64".
  std::memset(network.s6_addr + 8, 0, 8);
  return Text(AF_INET6, &network) + "/64";
}

}  // namespace zvk::http
