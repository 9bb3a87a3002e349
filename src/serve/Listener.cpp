/*
 * Decides whether the listen settings are acceptable and makes password hashes. CheckListener
 * parses the address, tests the certificate and key as a pair, lets loopback through, and asks for
 * TLS and basic auth elsewhere; each refusal is a thrown ListenerError. Hashing stands apart from
 * that and shares no state with it.
 */
#include "serve/Listener.h"

#include <arpa/inet.h>
#include <crypt.h>

#include <cstring>

namespace zvk::serve {

ListenAddress ParseListenAddress(const std::string& text) {
  const auto bad = [&] {
    return ListenerError(
        "serve.listen must be an address and a port, such as 127.0.0.1:9742 or "
        "[::1]:9742, not \"" +
        text + "\".");
  };
  const std::optional<ListenAddress> split = SplitListenAddress(text);
  if (!split) throw bad();
  const ListenAddress& address = *split;
  // Scratch space for the parse, large enough for the 16 bytes of an IPv6 address; only the
  // success of the parse counts.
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
  // Tested before the loopback exit, so half a pair is refused there too.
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
  // The result points into data, so it is copied into the returned string before data goes away.
  const char* hashed = crypt_r(password.c_str(), salt, &data);
  if (hashed == nullptr || hashed[0] == '*') {
    throw ListenerError("The system's crypt library cannot make a bcrypt hash.");
  }
  return hashed;
}

}  // namespace zvk::serve
