#include "serve/Listener.h"

#include <arpa/inet.h>
#include <crypt.h>

#include <charconv>
#include <cstring>

namespace zvk::serve {

ListenAddress ParseListenAddress(const std::string& text) {
  const std::size_t colon = text.rfind(':');
  const auto bad = [&] {
    return ListenerError(
        "serve.listen must be an address and a port, such as 127.0.0.1:9742 or "
        "[::1]:9742, not \"" +
        text + "\".");
  };
  if (colon == std::string::npos) throw bad();
  ListenAddress address;
  address.host = text.substr(0, colon);
  if (address.host.size() >= 2 && address.host.front() == '[' && address.host.back() == ']') {
    address.host = address.host.substr(1, address.host.size() - 2);
  }
  const std::string port = text.substr(colon + 1);
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), address.port);
  if (port.empty() || error != std::errc() || end != port.data() + port.size() ||
      address.port < 0 || address.port > 65535) {
    throw bad();
  }
  unsigned char bytes[16];
  if (inet_pton(AF_INET, address.host.c_str(), bytes) != 1 &&
      inet_pton(AF_INET6, address.host.c_str(), bytes) != 1) {
    throw bad();
  }
  return address;
}

bool IsLoopback(const std::string& host) {
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

void CheckListener(const ServeSettings& serve) {
  const ListenAddress address = ParseListenAddress(serve.listen);
  if (serve.tlsCert.empty() != serve.tlsKey.empty()) {
    throw ListenerError("serve.tls_cert and serve.tls_key go together: give both or neither.");
  }
  if (IsLoopback(address.host)) return;
  if (serve.tlsCert.empty() || serve.basicAuth.empty()) {
    throw ListenerError("zvkd listens on " + serve.listen +
                        ", off loopback, only with serve.tls_cert, serve.tls_key and "
                        "serve.basic_auth: anyone who can reach it would see every outlet.");
  }
}

std::string HashPassword(const std::string& password) {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  // Cost 12: about a quarter of a second here, paid once per scrape with credentials.
  if (crypt_gensalt_rn("$2b$", 12, nullptr, 0, salt, sizeof salt) == nullptr) {
    throw ListenerError("The system's crypt library cannot make a bcrypt salt.");
  }
  crypt_data data{};
  const char* hashed = crypt_r(password.c_str(), salt, &data);
  if (hashed == nullptr || hashed[0] == '*') {
    throw ListenerError("The system's crypt library cannot make a bcrypt hash.");
  }
  return hashed;
}

}  // namespace zvk::serve
