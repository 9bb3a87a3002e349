// A build without a TLS library serves plain HTTP only.
#include <stdexcept>

#include "httpd/Tls.h"

namespace zvk::httpd {

std::unique_ptr<TlsContext> LoadTlsContext(const std::string&, const std::string&) {
  throw std::runtime_error("This program was built without TLS: it serves http:// only.");
}

}  // namespace zvk::httpd
