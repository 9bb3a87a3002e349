#include "link/HttpClient.h"

namespace zvk {

void PrepareForController(HttpClientSettings& settings, const std::string& userName,
                          const std::string& password) {
  settings.basicAuthWithoutChallenge = true;
  settings.userName = userName;
  settings.password = password;
  settings.connectTimeout = std::chrono::milliseconds(5000);
  settings.userAgent = kControllerUserAgent;
  settings.followRedirects = true;
}

}  // namespace zvk
