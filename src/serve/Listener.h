#pragma once

#include <map>
#include <stdexcept>
#include <string>

#include "fleet/ControllersFile.h"

namespace zvk::serve {

/// The listener cannot be set up as the file asks; what() says why, as a sentence.
class ListenerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// "127.0.0.1:9742", "[::1]:9742": an IPv4 or IPv6 address (never a host name) and a port.
/// Throws ListenerError.
ListenAddress ParseListenAddress(const std::string& text);

bool IsLoopback(const std::string& host);

/// Refuses a listener off loopback that lacks a certificate with its key or basic_auth: the
/// metrics tell who has which outlets, and nothing but loopback is trusted by default. Throws
/// ListenerError.
void CheckListener(const ServeSettings& serve);

/// A bcrypt hash of `password` for serve.basic_auth, with a fresh random salt. Throws
/// ListenerError where the system's crypt library cannot make one.
std::string HashPassword(const std::string& password);

}  // namespace zvk::serve
