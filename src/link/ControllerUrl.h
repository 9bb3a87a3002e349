#pragma once

#include <string>
#include <string_view>

namespace zvk {

/// "http://" + address + ":" + port, both exactly as typed: nothing is trimmed, checked or
/// escaped. An empty port leaves nothing after the colon, which means the scheme's port. An
/// address with a scheme, a port or an IPv6 address in it ("https://rack:8443", "[::1]") is read
/// by ParseControllerAddress; throws HttpError when it is empty, cannot be read or names another
/// port than the port text.
std::string ControllerUrl(std::string_view address, std::string_view port);

/// The address of one request: ControllerUrl followed by the path and query. `narrowed` passes it
/// through the controller's code page, as the status, identification and outlet requests do; a
/// character that does not fit becomes "?".
std::string RequestAddress(std::string_view address, std::string_view port,
                           std::string_view pathAndQuery, bool narrowed);

/// The value of the Authorization header for basic credentials; user name and password are
/// UTF-8 and go out as ISO-8859-1 bytes.
std::string BasicAuthorization(std::string_view userName, std::string_view password);

}  // namespace zvk
