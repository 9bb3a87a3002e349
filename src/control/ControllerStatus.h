#pragma once

#include "control/Connection.h"
#include "link/HttpClient.h"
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
/// window's status read, after setting the client up for the connection. Throws ControlError.
ControllerStatus ReadControllerStatus(HttpClient& client, const Connection& connection);

/// The status page alone, for a controller already identified. Throws ControlError.
StatusReading ReadOutlets(HttpClient& client, const Connection& connection);

}  // namespace zvk
