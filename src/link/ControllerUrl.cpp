/*
 * Builds the addresses and basic credentials of requests, sending an address through the parser
 * only when it holds a colon or a bracket, and turning the parser's AddressError into HttpError.
 */
#include "link/ControllerUrl.h"

#include "link/Base64.h"
#include "link/CodePage.h"
#include "link/ControllerAddress.h"
#include "link/HttpClient.h"

namespace zvk {

std::string ControllerUrl(std::string_view address, std::string_view port) {
  if (address.empty()) {
    throw HttpError("The controller's address is empty: enter its IP address or host name.");
  }
  if (address.find_first_of(":[") == std::string_view::npos) {
    std::string url = "http://";
    url += address;
    url += ':';
    url += port;
    return url;
  }
  ControllerAddress parsed;
  try {
    parsed = ParseControllerAddress(address);
  } catch (const AddressError& e) {
    throw HttpError(e.what());
  }
  // The port text is compared as text: "443" agrees with a parsed 443, while "0443" counts as
  // another port.
  if (parsed.port != 0 && !port.empty() && port != std::to_string(parsed.port)) {
    throw HttpError("The address names port " + std::to_string(parsed.port) + " and the port " +
                    "field " + std::string(port) + ": leave one of them out.");
  }
  const std::string portText = parsed.port != 0 ? std::to_string(parsed.port) : std::string(port);
  return parsed.scheme + "://" + parsed.UrlHost() + ":" + portText;
}

std::string RequestAddress(std::string_view address, std::string_view port,
                           std::string_view pathAndQuery, bool narrowed) {
  std::string url = ControllerUrl(address, port);
  url += pathAndQuery;
  // The whole URL is narrowed, host included: an "é", two bytes in UTF-8, becomes the single byte
  // 0xE9.
  return narrowed ? Utf8ToCp1252(url) : url;
}

std::string BasicAuthorization(std::string_view userName, std::string_view password) {
  // User "a" with password "b" gives "a:b" and so "Basic YTpi".
  return "Basic " + Base64Encode(Utf8ToLatin1(userName) + ":" + Utf8ToLatin1(password));
}

}  // namespace zvk
