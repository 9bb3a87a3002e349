/*
 * Turns a connection into what requests and messages need: a label, full URLs and link settings.
 */
#include "control/Connection.h"

#include "link/CodePage.h"

namespace zvk {

std::string Connection::Label() const {
  return name.empty() ? "The controller at " + address.Describe() : name;
}

std::string Connection::Url(std::string_view pathAndQuery, bool narrowed) const {
  std::string url = address.BaseUrl(address.PortOrDefault());
  url += pathAndQuery;
  return narrowed ? Utf8ToCp1252(url) : url;
}

void Connection::SetUp(HttpClientSettings& settings) const {
  // Comes first, so that this connection's time-outs and TLS settings have the last word.
  PrepareForController(settings, user, password);
  settings.readTimeout = readTimeout;
  settings.connectTimeout = connectTimeout;
  settings.tls = tls;
}

}  // namespace zvk
