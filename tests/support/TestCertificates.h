#pragma once

#include <filesystem>
#include <string>

#include "support/TempDir.h"

namespace zvk::test {

/// Throw-away TLS material made at test time with the openssl tool: a certificate authority,
/// a controller certificate for 127.0.0.1 signed by it, one for another host name, and the
/// controller key's pin. Removed with the test.
class TestCertificates {
 public:
  TestCertificates();

  std::filesystem::path authority;    ///< the authority's certificate (PEM)
  std::filesystem::path certificate;  ///< names IP 127.0.0.1
  std::filesystem::path key;          ///< the private key of both controller certificates
  std::filesystem::path wrongHost;    ///< names only the host rack.invalid
  std::string pin;                    ///< "sha256//BASE64" of the controller key
  std::string otherPin;               ///< the pin of a key the controller does not have

 private:
  TempDir dir_;
};

}  // namespace zvk::test
