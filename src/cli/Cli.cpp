#include "cli/Cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdlib>
#include <iomanip>
#include <istream>
#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/ControllerStatus.h"
#include "link/CodePage.h"
#include "link/CurlHttpClient.h"
#include "status/ModelTable.h"

namespace zvk {
namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

struct GlobalOptions {
  Connection connection;
  bool passwordFromStdin = false;
  bool json = false;
  double timeoutSeconds = 15;
};

// A usage problem found after parsing; reported like CLI11's own.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

void AddGlobalOptions(CLI::App& app, GlobalOptions& o) {
  app.add_option("--address", o.connection.address, "Controller address (name or IP)");
  app.add_option("--port", o.connection.port, "Controller port")->capture_default_str();
  app.add_option("--user", o.connection.user, "User name")->capture_default_str();
  app.add_flag("--password-stdin", o.passwordFromStdin,
               "Read the password from the first line of standard input (default: the "
               "ZVK_PASSWORD environment variable)");
  app.add_flag("--json", o.json, "Print one JSON document");
  app.add_option("--timeout", o.timeoutSeconds, "Seconds to wait for a silent controller")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
}

std::string ReadPassword(const GlobalOptions& o, std::istream& in) {
  if (o.passwordFromStdin) {
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  const char* fromEnvironment = std::getenv("ZVK_PASSWORD");
  return fromEnvironment != nullptr ? fromEnvironment : "";
}

Connection Complete(GlobalOptions& o, std::istream& in) {
  if (o.connection.address.empty()) {
    throw UsageError("Give the controller's address with --address.");
  }
  o.connection.password = ReadPassword(o, in);
  if (o.connection.password.empty()) {
    throw UsageError(
        "Please enter a password: set ZVK_PASSWORD, or pass it on standard input with "
        "--password-stdin.");
  }
  o.connection.readTimeout =
      std::chrono::milliseconds(static_cast<long long>(o.timeoutSeconds * 1000));
  return o.connection;
}

std::size_t DisplayWidth(const std::string& utf8) {
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

void PrintStatus(const ControllerStatus& status, bool json, std::ostream& out) {
  const std::string controller = Cp1252ToUtf8(status.reading.controllerName);
  const std::string model(ModelLabel(status.type));
  if (json) {
    nlohmann::ordered_json outlets = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < status.reading.outlets.size(); ++i) {
      const OutletStatus& o = status.reading.outlets[i];
      outlets.push_back(
          {{"outlet", i + 1}, {"name", Cp1252ToUtf8(o.name)}, {"on", o.on}, {"locked", o.locked}});
    }
    out << nlohmann::ordered_json{{"controller", controller},
                                  {"model", model},
                                  {"type", status.type},
                                  {"outlets", outlets}}
               .dump()
        << "\n";
    return;
  }
  out << (controller.empty() ? "(no name)" : controller) << ": " << model << "\n";
  for (std::size_t i = 0; i < status.reading.outlets.size(); ++i) {
    const OutletStatus& o = status.reading.outlets[i];
    const std::string name = Cp1252ToUtf8(o.name);
    out << std::setw(2) << i + 1 << "  " << name << std::string(28 - DisplayWidth(name), ' ')
        << (o.locked ? (o.on ? "on     locked" : "off    locked") : (o.on ? "on" : "off")) << "\n";
  }
}

}  // namespace

int RunCli(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out,
           std::ostream& err) {
  CLI::App app{"zvk: operate a network power controller from scripts and terminals."};
  app.name("zvk");
  app.require_subcommand(1);
  GlobalOptions options;
  options.connection.user = "UserName";
  AddGlobalOptions(app, options);
  CLI::App* status = app.add_subcommand(
      "status", "Print the controller name, the model, and each outlet's name, on/off, locked");

  try {
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    return app.exit(e, out, err) == 0 ? kDone : kUsage;
  }

  try {
    const Connection connection = Complete(options, in);
    CurlHttpClient client;
    if (status->parsed()) PrintStatus(ReadControllerStatus(client, connection), options.json, out);
    return kDone;
  } catch (const UsageError& e) {
    err << "zvk: " << e.what() << "\n";
    return kUsage;
  } catch (const std::exception& e) {
    err << "zvk: " << e.what() << "\n";
    return kFailed;
  }
}

}  // namespace zvk
