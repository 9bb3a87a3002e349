/*
 * Reads a controller's status page with blocking requests and works out its type.
 * ReadControllerStatus first puts sign-in and timeout into the client's settings, since the
 * requests after it depend on them; ReadStatusPage then gives the outlets and a first type, which
 * DetectType refines. Network and conversion errors leave as CommandFailure.
 */
#include "cli/ControllerStatus.h"

#include <tuple>

#include "link/ControllerUrl.h"
#include "status/DetectType.h"
#include "status/StatusRead.h"

namespace zvk {
namespace {

std::string Fetch(HttpClient& client, const Connection& c, std::string_view path) {
  return client.Get(ControllerAddress(c, path, true));
}

// The page and the type it shows by itself (1 for the older outlet links, else 0).
std::pair<StatusReading, int> ReadStatusPage(HttpClient& client, const Connection& connection) {
  std::string page;
  try {
    page = RemoveLineFeeds(Fetch(client, connection, "/index.htm"));
  } catch (const HttpError& e) {
    const std::string refusal = StatusRefusal(e.what());
    throw CommandFailure(refusal.empty() ? e.what() : refusal);
  }
  // Measured after the line feeds are removed, so they do not count towards the minimum.
  if (page.size() < kMinimumStatusPageLength) {
    throw CommandFailure("The controller's status page is too short to read.");
  }

  try {
    return {ReadStatus(page), ShowsOlderOutletLinks(page) ? 1 : 0};
  } catch (const ConversionError& e) {
    throw CommandFailure(e.what());
  }
}

}  // namespace

std::string ControllerAddress(const Connection& connection, std::string_view path, bool narrowed) {
  return RequestAddress(connection.address, connection.port, path, narrowed);
}

StatusReading ReadOutlets(HttpClient& client, const Connection& connection) {
  return ReadStatusPage(client, connection).first;
}

ControllerStatus ReadControllerStatus(HttpClient& client, const Connection& connection) {
  PrepareForController(client.Settings(), connection.user, connection.password);
  client.Settings().readTimeout = connection.readTimeout;

  ControllerStatus status;
  std::tie(status.reading, status.type) = ReadStatusPage(client, connection);
  try {
    // Starts from the type the page showed, 1 or 0, and updates it in place; the callback lets it
    // fetch further pages over the same client.
    DetectType(status.type, [&](std::string_view path) { return Fetch(client, connection, path); });
  } catch (const HttpError& e) {
    throw CommandFailure(e.what());
  }
  client.Disconnect();
  return status;
}

}  // namespace zvk
