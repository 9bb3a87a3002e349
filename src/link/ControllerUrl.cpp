#include "link/ControllerUrl.h"

#include "link/Base64.h"
#include "link/CodePage.h"

namespace zvk {

std::string ControllerUrl(std::string_view address, std::string_view port) {
  std::string url = "http://";
  url += address;
  url += ':';
  url += port;
  return url;
}

std::string RequestAddress(std::string_view address, std::string_view port,
                           std::string_view pathAndQuery, bool narrowed) {
  std::string url = ControllerUrl(address, port);
  url += pathAndQuery;
  return narrowed ? Utf8ToCp1252(url) : url;
}

std::string BasicAuthorization(std::string_view userName, std::string_view password) {
  return "Basic " + Base64Encode(Utf8ToLatin1(userName) + ":" + Utf8ToLatin1(password));
}

}  // namespace zvk
