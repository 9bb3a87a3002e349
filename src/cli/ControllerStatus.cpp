#include "cli/ControllerStatus.h"

#include "link/CodePage.h"
#include "link/ControllerUrl.h"
#include "status/DetectType.h"
#include "status/StatusRead.h"

namespace zvk {
namespace {

std::string Fetch(HttpClient& client, const Connection& c, std::string_view path) {
  return client.Get(Utf8ToCp1252(ControllerUrl(c.address, c.port) + std::string(path)));
}

}  // namespace

ControllerStatus ReadControllerStatus(HttpClient& client, const Connection& connection) {
  PrepareForController(client.Settings(), connection.user, connection.password);
  client.Settings().readTimeout = connection.readTimeout;

  std::string page;
  try {
    page = RemoveLineFeeds(Fetch(client, connection, "/index.htm"));
  } catch (const HttpError& e) {
    const std::string refusal = StatusRefusal(e.what());
    throw CommandFailure(refusal.empty() ? e.what() : refusal);
  }
  if (page.size() < kMinimumStatusPageLength) {
    throw CommandFailure("The controller's status page is too short to read.");
  }

  ControllerStatus status;
  try {
    status.reading = ReadStatus(page);
  } catch (const ConversionError& e) {
    throw CommandFailure(e.what());
  }
  status.type = ShowsOlderOutletLinks(page) ? 1 : 0;
  try {
    DetectType(status.type, [&](std::string_view path) { return Fetch(client, connection, path); });
  } catch (const HttpError& e) {
    throw CommandFailure(e.what());
  }
  client.Disconnect();
  return status;
}

}  // namespace zvk
