/*
 * Derives the time limit of a whole request from the settings and fills in those used for a
 * controller.
 */
#include "link/HttpClient.h"

namespace zvk {

std::chrono::milliseconds RequestTimeLimit(const HttpClientSettings& settings) {
  if (settings.requestTimeout.count() > 0) return settings.requestTimeout;
  // A read time-out of zero or less counts as the default here, so the limit stays positive: 4 *
  // 15000 = 60000 ms.
  return 4 * (settings.readTimeout.count() > 0 ? settings.readTimeout : kDefaultReadTimeout);
}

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
