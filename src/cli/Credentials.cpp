/*
 * Settles which controller a run talks to and with which user and password. ReadSaved fetches what
 * the window stored, ChooseAddress weighs it against the options, and SameController then decides
 * whether the stored user and password may be used at all. ResolveConnection tries the password
 * sources in turn and stops at the first that is not empty, so a Connection it returns has a
 * password.
 */
#include "cli/Credentials.h"

#include <cstdlib>
#include <filesystem>
#include <istream>
#include <optional>
#include <ostream>

#include "control/Failure.h"
#include "settings/PasswordFile.h"
#include "settings/SavedController.h"

namespace zvk {
namespace {

ControllerAddress ParseAddress(const std::string& text) {
  try {
    return ParseControllerAddress(text);
  } catch (const AddressError& e) {
    throw Usage(e.what());
  }
}

// The controller the window saved, when its address can be read.
struct Saved {
  ControllerAddress address;
  SavedController typed;
};

// Empty in three cases: there is no settings store, nothing is saved, or the saved address or port
// cannot be parsed. Settings that cannot be read at all are an error instead.
std::optional<Saved> ReadSaved(const CliEnvironment& environment) {
  if (environment.settings == nullptr) return std::nullopt;
  std::optional<SavedController> saved;
  try {
    saved = ReadSavedController(*environment.settings);
  } catch (const SettingsError& e) {
    throw ControlError(FailureKind::Usage,
                       std::string("The saved settings cannot be used: ") + e.what());
  }
  if (!saved) return std::nullopt;
  try {
    ControllerAddress address = ParseControllerAddress(saved->address);
    // Port 0 means the address names none. A saved address with port 81 keeps it even if the saved
    // port field says 8080.
    if (address.port == 0 && !saved->port.empty()) address.port = ParsePort(saved->port);
    return Saved{address, *saved};
  } catch (const AddressError&) {
    return std::nullopt;  // the window would not reach it either
  }
}

}  // namespace

bool HasSavedController(const CliEnvironment& environment) {
  return ReadSaved(environment).has_value();
}

namespace {

// The address asked for; `port` as typed with --port, "" for none.
ControllerAddress ChooseAddress(const GlobalOptions& o, const std::optional<Saved>& saved) {
  std::optional<ControllerAddress> address;
  if (!o.address.empty()) {
    address = ParseAddress(o.address);
  } else if (saved) {
    address = saved->address;
  } else {
    throw Usage("Give the controller's address with --address (no controller is saved).");
  }
  if (!o.port.empty()) {
    int port = 0;
    try {
      port = ParsePort(o.port);
    } catch (const AddressError& e) {
      throw Usage(std::string("--port: ") + e.what());
    }
    // Naming the same port twice is accepted; 80 in the address and 8080 in --port is not. A port
    // that came from the saved controller is simply replaced by --port.
    if (!o.address.empty() && address->port != 0 && address->port != port) {
      throw Usage("The address names port " + std::to_string(address->port) + " and --port " +
                  std::to_string(port) + ": give the port once.");
    }
    address->port = port;
  } else if (!o.address.empty() && address->port == 0 && saved &&
             saved->address.host == address->host && saved->address.scheme == address->scheme) {
    address->port = saved->address.port;  // the saved controller, named by its address alone
  }
  return *address;
}

bool SameController(const ControllerAddress& a, const ControllerAddress& b) {
  // Ports are compared with defaults filled in, so an address without a port matches one that
  // spells out its default port.
  return a.scheme == b.scheme && a.host == b.host && a.PortOrDefault() == b.PortOrDefault();
}

std::string Prompt(const Connection& c) {
  return "Password for " + c.user + "@" + c.address.host + ": ";
}

// The password given for this run, before any saved one.
std::string GivenPassword(const GlobalOptions& o, std::istream& in,
                          const CliEnvironment& environment, const Connection& c) {
  if (o.passwordFromStdin) {
    // A terminal here means standard input is one, so the password is read without echo instead of
    // as a plain line.
    if (environment.terminal != nullptr) return environment.terminal->ReadSecret(Prompt(c));
    try {
      return ReadPasswordLine(in, "standard input");
    } catch (const std::invalid_argument& e) {
      throw Usage(e.what());
    }
  }
  if (!o.passwordFile.empty()) {
    try {
      return ReadPasswordFile(o.passwordFile);
    } catch (const std::invalid_argument& e) {
      throw Usage(e.what());
    }
  }
  const char* fromEnvironment = std::getenv("ZVK_PASSWORD");
  // An unset variable and an empty one give the same result, and the caller goes on to the next
  // source.
  return fromEnvironment != nullptr ? fromEnvironment : "";
}

TlsSettings Tls(const GlobalOptions& o, std::ostream& err) {
  // The prefix "sha256//" is 8 characters long, so a size of 8 means no key follows it.
  if (!o.pin.empty() && (!o.pin.starts_with("sha256//") || o.pin.size() <= 8)) {
    throw Usage("--pin takes the controller's public key as sha256//BASE64.");
  }
  if (!o.caFile.empty() && !std::filesystem::exists(o.caFile)) {
    throw Usage("--ca-file: there is no file " + o.caFile + ".");
  }
  if (o.insecure) {
    err << "zvk: warning: --insecure: the controller's certificate is not checked, so anyone "
           "on the way could pose as it and read the password.\n";
  }
  return {o.caFile, o.pin, o.insecure};
}

}  // namespace

Connection ResolveConnection(const GlobalOptions& o, std::istream& in,
                             const CliEnvironment& environment, std::ostream& err) {
  const std::optional<Saved> saved = ReadSaved(environment);
  Connection c;
  c.address = ChooseAddress(o, saved);
  // Guards both the saved user and the saved password, so that neither is sent to a different
  // host, port or scheme.
  const bool savedOne = saved && SameController(c.address, saved->address);
  c.user = !o.user.empty()                          ? o.user
           : savedOne && !saved->typed.user.empty() ? saved->typed.user
                                                    : "admin";
  c.readTimeout = ParseSeconds("--timeout", o.timeout, false);
  c.tls = Tls(o, err);

  c.password = GivenPassword(o, in, environment, c);
  if (c.password.empty() && savedOne) {
    c.password = saved->typed.plainPassword;
    if (c.password.empty() && environment.secrets != nullptr) {
      c.password = ReadSavedPassword(*environment.secrets);
    }
  }
  // Skipped with --password-stdin, because GivenPassword has already prompted on this terminal and
  // should not be followed by a second prompt.
  if (c.password.empty() && environment.terminal != nullptr && !o.passwordFromStdin) {
    c.password = environment.terminal->ReadSecret(Prompt(c));
  }
  if (c.password.empty()) {
    // A password may well be saved, but for another controller; saying so explains why it was not
    // used.
    if (saved && !savedOne) {
      throw Usage("The saved password is for the controller at " + saved->address.Describe() +
                  "; give the password for this one with ZVK_PASSWORD or --password-stdin.");
    }
    throw Usage(
        "Please enter a password: set ZVK_PASSWORD, or pass it on standard input with "
        "--password-stdin.");
  }
  return c;
}

}  // namespace zvk
