#include "control/ControllerStatus.h"

#include "control/Failure.h"
#include "link/CodePage.h"
#include "status/DetectType.h"
#include "status/StatusRead.h"

namespace zvk {
namespace {

// Credentials refused, with who refused whom and the controller's own status: "rack1 refused
// user admin: wrong user name or password (403 Forbidden)."
ControlError CredentialsRefused(const Connection& connection, const HttpError& e) {
  std::string status = e.what();
  if (status.starts_with("HTTP/"))
    status = status.substr(std::min(status.size(), status.find(' ') + 1));
  const std::string who =
      connection.user.empty() ? "an empty user name" : "user " + connection.user;
  return {FailureKind::Auth, connection.Label() + " refused " + who +
                                 ": wrong user name or password (" + status + ")."};
}

// A page refused for another reason than the credentials is named with the controller's own
// status, as the window's status line names it.
Task<std::string> Fetch(AsyncLink& link, const Connection& connection, std::string_view path) {
  try {
    co_return co_await link.Get(connection.Url(path, true));
  } catch (const HttpError& e) {
    const ControlError error = FromHttpError(e);
    if (error.Kind() == FailureKind::Auth && e.Failure() == HttpFailure::Status) {
      throw CredentialsRefused(connection, e);
    }
    if (e.Failure() != HttpFailure::Status || error.Kind() == FailureKind::Auth) throw error;
    throw ControlError(error.Kind(), DescribeFailure(e.what(), path));
  }
}

// The page and the type it shows by itself (1 for the older outlet links, else 0).
Task<ControllerStatus> ReadStatusPage(AsyncLink& link, const Connection& connection) {
  std::string page = co_await Fetch(link, connection, "/index.htm");
  page = RemoveLineFeeds(page);
  if (page.size() < kMinimumStatusPageLength) {
    throw ControlError(FailureKind::Controller,
                       "The controller's status page is too short to read.");
  }
  ControllerStatus status;
  try {
    status.reading = ReadStatus(page);
  } catch (const ConversionError& e) {
    throw ControlError(FailureKind::Controller, e.what());
  }
  status.type = ShowsOlderOutletLinks(page) ? 1 : 0;
  co_return status;
}

}  // namespace

std::array<std::string, 8> ControllerStatus::OutletNames() const {
  std::array<std::string, 8> names;
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = Cp1252ToUtf8(reading.outlets[i].name);
  return names;
}

Task<StatusReading> ReadOutlets(AsyncLink& link, const Connection& connection) {
  const ControllerStatus status = co_await ReadStatusPage(link, connection);
  co_return status.reading;
}

Task<ControllerStatus> ReadOutletsAndDialect(AsyncLink& link, const Connection& connection) {
  connection.SetUp(link.Settings());
  return ReadStatusPage(link, connection);
}

Task<ControllerStatus> ReadControllerStatus(AsyncLink& link, const Connection& connection) {
  ControllerStatus status = co_await ReadOutletsAndDialect(link, connection);
  const PageTask fetch = [&link, &connection](std::string_view path) {
    return Fetch(link, connection, path);
  };
  co_await DetectTypeTask(status.type, fetch);
  link.Disconnect();
  co_return status;
}

}  // namespace zvk
