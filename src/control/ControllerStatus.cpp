#include "control/ControllerStatus.h"

#include <tuple>

#include "control/Failure.h"
#include "link/CodePage.h"
#include "status/DetectType.h"
#include "status/StatusRead.h"

namespace zvk {
namespace {

// A page refused for another reason than the credentials is named with the controller's own
// status, as the window's status line names it.
std::string Fetch(HttpClient& client, const Connection& connection, std::string_view path) {
  try {
    return client.Get(connection.Url(path, true));
  } catch (const HttpError& e) {
    const ControlError error = FromHttpError(e);
    if (e.Failure() != HttpFailure::Status || error.Kind() == FailureKind::Auth) throw error;
    throw ControlError(error.Kind(), DescribeFailure(e.what(), path));
  }
}

// The page and the type it shows by itself (1 for the older outlet links, else 0).
std::pair<StatusReading, int> ReadStatusPage(HttpClient& client, const Connection& connection) {
  const std::string page = RemoveLineFeeds(Fetch(client, connection, "/index.htm"));
  if (page.size() < kMinimumStatusPageLength) {
    throw ControlError(FailureKind::Controller,
                       "The controller's status page is too short to read.");
  }
  try {
    return {ReadStatus(page), ShowsOlderOutletLinks(page) ? 1 : 0};
  } catch (const ConversionError& e) {
    throw ControlError(FailureKind::Controller, e.what());
  }
}

}  // namespace

std::array<std::string, 8> ControllerStatus::OutletNames() const {
  std::array<std::string, 8> names;
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = Cp1252ToUtf8(reading.outlets[i].name);
  return names;
}

StatusReading ReadOutlets(HttpClient& client, const Connection& connection) {
  return ReadStatusPage(client, connection).first;
}

ControllerStatus ReadOutletsAndDialect(HttpClient& client, const Connection& connection) {
  connection.SetUp(client);
  ControllerStatus status;
  std::tie(status.reading, status.type) = ReadStatusPage(client, connection);
  return status;
}

ControllerStatus ReadControllerStatus(HttpClient& client, const Connection& connection) {
  ControllerStatus status = ReadOutletsAndDialect(client, connection);
  DetectType(status.type, [&](std::string_view path) { return Fetch(client, connection, path); });
  client.Disconnect();
  return status;
}

}  // namespace zvk
