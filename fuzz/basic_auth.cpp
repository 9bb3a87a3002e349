// The listener's Authorization header: the Basic scheme in any case, Base64, a colon, no NUL.
// What it reads must come back the same when written again.
#include <stdexcept>

#include "FuzzInput.h"
#include "http/BasicAuth.h"
#include "link/Base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view header = zvk::fuzz::Text(data, size);
  const auto credentials = zvk::http::ParseBasicAuthorization(header);
  if (!credentials) return 0;
  if (credentials->user.find(':') != std::string::npos) throw std::logic_error("a colon in a user");
  if ((credentials->user + credentials->password).find('\0') != std::string::npos) {
    throw std::logic_error("a NUL let through");
  }
  const auto again = zvk::http::ParseBasicAuthorization(
      "Basic " + zvk::Base64Encode(credentials->user + ":" + credentials->password));
  if (!again || again->user != credentials->user || again->password != credentials->password) {
    throw std::logic_error("credentials read differently when written again");
  }
  return 0;
}
