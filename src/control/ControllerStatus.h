#pragma once

#include "control/Connection.h"
#include "link/AsyncLink.h"
#include "status/StatusPage.h"

namespace zvk {

/// What a status read learnt: the identified type (0 when none) and the status page's reading.
struct ControllerStatus {
  int type = 0;
  StatusReading reading;  ///< names in the controller's code page

  /// The outlet names as UTF-8, for matching names a person typed.
  std::array<std::string, 8> OutletNames() const;
};

/// Reads the status page and identifies the model with the same requests and rules as the
/// window's status read, after setting the link up for the connection. Throws ControlError.
Task<ControllerStatus> ReadControllerStatus(AsyncLink& link, const Connection& connection);

/// The status page alone, after setting the link up: the outlets and the URL dialect the page
/// shows (type 1 for the older outlet links, else 0, the model not identified). One request, and
/// enough to read and switch single outlets. Throws ControlError.
Task<ControllerStatus> ReadOutletsAndDialect(AsyncLink& link, const Connection& connection);

/// The status page alone, for a controller already identified. Throws ControlError.
Task<StatusReading> ReadOutlets(AsyncLink& link, const Connection& connection);

}  // namespace zvk
