#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/Sockets.h"

namespace zvk::httpd {

/// One TLS connection of a server over a socket that is its alone.
class TlsConnection {
 public:
  virtual ~TlsConnection() = default;

  /// What a call that returns without its work done waits for.
  enum class Wait { None, Read, Write, Failed };

  /// Goes on with the handshake on a non-blocking socket; None once it is done.
  virtual Wait Handshake() = 0;
  /// Reads what has arrived into `buffer`: the bytes read, 0 when the peer closed, -1 when it
  /// would have to wait (`wait` says for what) or failed (Wait::Failed).
  virtual long Read(char* buffer, std::size_t size, Wait& wait) = 0;
  /// Writes all of `data` on a blocking socket; false when the connection failed.
  virtual bool Write(std::string_view data) = 0;
  /// Says goodbye, without waiting for the peer's.
  virtual void Close() = 0;
};

/// A server's certificate and private key, loaded once.
class TlsContext {
 public:
  virtual ~TlsContext() = default;
  virtual std::unique_ptr<TlsConnection> Accept(NativeSocket socket) = 0;
};

/// Loads the PEM certificate (chain) and private key. Throws std::runtime_error with a sentence
/// when they cannot be used together, or where this build speaks no TLS.
std::unique_ptr<TlsContext> LoadTlsContext(const std::string& certificate, const std::string& key);

}  // namespace zvk::httpd
