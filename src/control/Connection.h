#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "link/ControllerAddress.h"
#include "link/HttpClient.h"

namespace zvk {

/// Where a controller is and how to sign in, for a program that is not the window.
struct Connection {
  std::string name;  ///< its name in the controllers file; empty for a bare address
  ControllerAddress address;
  std::string user;
  std::string password;
  std::chrono::milliseconds readTimeout{15000};
  std::chrono::milliseconds connectTimeout{5000};
  TlsSettings tls;

  /// The address of one request: the controller's base address, then the path and query;
  /// `narrowed` passes it through the controller's code page, as the window does for the status,
  /// identification and outlet requests.
  std::string Url(std::string_view pathAndQuery, bool narrowed) const;

  /// The controller as a sentence names it: "rack1", or "The controller at HOST port N".
  std::string Label() const;

  /// Sets a link up as the window's status read does, with this connection's time-out and TLS
  /// settings.
  void SetUp(HttpClientSettings& settings) const;
};

}  // namespace zvk
