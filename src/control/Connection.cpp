#include "control/Connection.h"

#include "link/CodePage.h"

namespace zvk {

std::string Connection::Url(std::string_view pathAndQuery, bool narrowed) const {
  std::string url = address.BaseUrl(address.PortOrDefault());
  url += pathAndQuery;
  return narrowed ? Utf8ToCp1252(url) : url;
}

void Connection::SetUp(HttpClient& client) const {
  PrepareForController(client.Settings(), user, password);
  client.Settings().readTimeout = readTimeout;
  client.Settings().connectTimeout = connectTimeout;
  client.Settings().tls = tls;
}

}  // namespace zvk
