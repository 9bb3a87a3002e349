/*
 * Makes a throwaway certificate authority and two certificates signed by it, by running the
 * openssl program in a temporary folder. Both certificates come from one key and one request and
 * differ in the name they are valid for, so a host name check can fail while the signature chain
 * still holds. The pin belongs to the key they share, and otherPin to a key that neither carries.
 */
#include "support/TestCertificates.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace zvk::test {
namespace {

void Run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
    throw std::runtime_error("openssl failed: " + command);
  }
}

std::string Quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

std::string Output(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    pclose(pipe);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

void NewKey(const std::filesystem::path& key) {
  Run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out " + Quoted(key));
}

std::string PinOf(const std::filesystem::path& key) {
  // Hashes the public key in DER form and encodes the hash in base64, the notation libcurl takes
  // for a pinned public key.
  return "sha256//" + Output("openssl pkey -in " + Quoted(key) +
                             " -pubout -outform der 2>/dev/null | openssl dgst -sha256 -binary "
                             "| openssl enc -base64");
}

}  // namespace

TestCertificates::TestCertificates() {
  const auto& d = dir_.Path();
  authority = d / "authority.pem";
  certificate = d / "controller.pem";
  key = d / "controller.key";
  wrongHost = d / "wrong-host.pem";
  const auto authorityKey = d / "authority.key";
  const auto otherKey = d / "other.key";
  NewKey(authorityKey);
  NewKey(key);
  NewKey(otherKey);
  Run("openssl req -x509 -new -key " + Quoted(authorityKey) + " -subj /CN=zvk-test-authority" +
      " -days 2 -out " + Quoted(authority));
  const auto request = d / "controller.csr";
  Run("openssl req -new -key " + Quoted(key) + " -subj /CN=zvk-test-controller -out " +
      Quoted(request));
  const struct {
    std::filesystem::path out;
    const char* names;
  } issued[] = {{certificate, "subjectAltName=IP:127.0.0.1"},
                {wrongHost, "subjectAltName=DNS:rack.invalid"}};
  for (const auto& i : issued) {
    // The name is added at signing, from a file rewritten on each round, which is why a single
    // request is enough.
    const auto extensions = d / "extensions.cnf";
    TempDir::Write(extensions, std::string(i.names) + "\n");
    Run("openssl x509 -req -in " + Quoted(request) + " -CA " + Quoted(authority) + " -CAkey " +
        Quoted(authorityKey) + " -CAcreateserial -days 2 -extfile " + Quoted(extensions) +
        " -out " + Quoted(i.out));
  }
  pin = PinOf(key);
  otherPin = PinOf(otherKey);
}

}  // namespace zvk::test
