#pragma once

#include <chrono>
#include <stdexcept>
#include <string>

#include "link/HttpClient.h"
#include "status/StatusPage.h"

namespace zvk {

/// A failure the command line reports in one line and exit status 1.
class CommandFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A command zvk will not run as asked: a locked outlet, a declined confirmation, a command the
/// identified model is not offered (as the window disables its button).
class CommandRefused : public CommandFailure {
 public:
  using CommandFailure::CommandFailure;
};

/// Where the controller is and how to sign in; text as typed, UTF-8.
struct Connection {
  std::string address;
  std::string port;
  std::string user;
  std::string password;
  std::chrono::milliseconds readTimeout{15000};
};

struct ControllerStatus {
  int type = 0;
  StatusReading reading;  ///< names in the controller's code page
};

/// The status page alone, for a controller already identified; throws as ReadControllerStatus.
StatusReading ReadOutlets(HttpClient& client, const Connection& connection);

/// RequestAddress for the controller of a connection.
std::string ControllerAddress(const Connection& connection, std::string_view path, bool narrowed);

/// Reads the status page and identifies the model with the same requests and rules as the
/// window's status read. Throws CommandFailure in the window's words.
ControllerStatus ReadControllerStatus(HttpClient& client, const Connection& connection);

}  // namespace zvk
