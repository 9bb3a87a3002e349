// TLS for the server with OpenSSL, the library libcurl already brings on these systems.
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <stdexcept>

#include "httpd/Tls.h"

namespace zvk::httpd {
namespace {

// Owns the SSL object but not the socket: SSL_free leaves the descriptor open, so whoever made the
// socket must close it.
class OpenSslConnection final : public TlsConnection {
 public:
  OpenSslConnection(SSL_CTX* context, NativeSocket socket) : ssl_(SSL_new(context)) {
    if (ssl_ == nullptr) throw std::runtime_error("A TLS connection cannot be made.");
    SSL_set_fd(ssl_, static_cast<int>(socket));
    // SSL_do_handshake serves either role, so the server's side must be chosen before the first
    // Handshake.
    SSL_set_accept_state(ssl_);
  }
  ~OpenSslConnection() override { SSL_free(ssl_); }
  OpenSslConnection(const OpenSslConnection&) = delete;
  OpenSslConnection& operator=(const OpenSslConnection&) = delete;

  Wait Handshake() override {
    const int done = SSL_do_handshake(ssl_);
    return done == 1 ? Wait::None : WaitFor(done);
  }

  long Read(char* buffer, std::size_t size, Wait& wait) override {
    const int got = SSL_read(ssl_, buffer, static_cast<int>(size));
    if (got > 0) return got;
    // The peer's goodbye also sets `wait` to Failed; only the result 0 tells it from a real
    // failure. When bytes were read, `wait` is left as it was.
    wait = WaitFor(got);
    if (SSL_get_error(ssl_, got) == SSL_ERROR_ZERO_RETURN) return 0;
    return -1;
  }

  bool Write(std::string_view data) override {
    // What SSL_write reports as sent is dropped from the front until nothing is left; empty data
    // succeeds without a call. A wish to wait counts as failure here, hence the need for a
    // blocking socket.
    while (!data.empty()) {
      const int sent = SSL_write(ssl_, data.data(), static_cast<int>(data.size()));
      if (sent <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  void Close() override { SSL_shutdown(ssl_); }

 private:
  Wait WaitFor(int result) {
    switch (SSL_get_error(ssl_, result)) {
      case SSL_ERROR_WANT_READ:
        return Wait::Read;
      case SSL_ERROR_WANT_WRITE:
        return Wait::Write;
      default:
        // OpenSSL's error queue belongs to the thread, not the connection: entries left here could
        // make SSL_get_error misread a later call, even one for another connection.
        ERR_clear_error();
        return Wait::Failed;
    }
  }

  SSL* ssl_;
};

class OpenSslContext final : public TlsContext {
 public:
  OpenSslContext(const std::string& certificate, const std::string& key)
      : context_(SSL_CTX_new(TLS_server_method())) {
    const bool usable = context_ != nullptr &&
                        SSL_CTX_use_certificate_chain_file(context_, certificate.c_str()) == 1 &&
                        SSL_CTX_use_PrivateKey_file(context_, key.c_str(), SSL_FILETYPE_PEM) == 1 &&
                        SSL_CTX_check_private_key(context_) == 1;
    ERR_clear_error();
    if (!usable) {
      // A constructor that throws gets no destructor call, so the context is freed here;
      // SSL_CTX_free accepts null.
      SSL_CTX_free(context_);
      throw std::runtime_error("The certificate \"" + certificate + "\" and key \"" + key +
                               "\" cannot be used together.");
    }
    SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
  }
  ~OpenSslContext() override { SSL_CTX_free(context_); }
  OpenSslContext(const OpenSslContext&) = delete;
  OpenSslContext& operator=(const OpenSslContext&) = delete;

  std::unique_ptr<TlsConnection> Accept(NativeSocket socket) override {
    // SSL_new takes its own reference to the context, so a connection may outlive this object.
    return std::make_unique<OpenSslConnection>(context_, socket);
  }

 private:
  SSL_CTX* context_;
};

}  // namespace

std::unique_ptr<TlsContext> LoadTlsContext(const std::string& certificate, const std::string& key) {
  return std::make_unique<OpenSslContext>(certificate, key);
}

}  // namespace zvk::httpd
