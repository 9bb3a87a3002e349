// zvk-sim: a simulated power controller on loopback, for trying the program without hardware.
#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "SimPages.h"
#include "SimServer.h"
#include "ZvkVersion.h"
#include "link/CodePage.h"
#include "outlets/OutletList.h"
#include "platform/Process.h"

namespace {

// The initial values double as the defaults shown in the help, since capture_default_str reads
// them when the options are added.
struct Options {
  std::string address = "127.0.0.1";
  int port = 0;
  int model = 9;
  std::string user = "admin";
  std::string passwordVariable = "ZVK_SIM_PASSWORD";
  std::string name = "Lab Rack A";
  std::string on;
  std::string locked;
  int cycleDelayMs = 2000;
  int latencyMs = 0;
  std::vector<std::string> missing;
  std::string tlsCertificate;
  std::string tlsKey;
  bool log = false;
};

// The options are bound to the fields of o by reference, so o must outlive the parse.
void AddOptions(CLI::App& app, Options& o) {
  app.add_option("--address", o.address, "Address to listen on (loopback unless you say so)")
      ->capture_default_str();
  app.add_option("--port", o.port, "Port to listen on; 0 picks a free one")
      ->check(CLI::Range(0, 65535))
      ->capture_default_str();
  app.add_option("--model", o.model,
                 "Controller type to imitate: 1 speaks the older outlet links, 3 to 20 are "
                 "identified from the support and register pages, 0 and 2 cannot be identified")
      ->check(CLI::Range(0, zvk::sim::kHighestModel))
      ->capture_default_str();
  app.add_option("--user", o.user, "User name the controller accepts")->capture_default_str();
  app.add_option("--password-env", o.passwordVariable,
                 "Environment variable that holds the password the controller accepts")
      ->capture_default_str();
  app.add_option("--name", o.name, "Controller name")->capture_default_str();
  // The outlet lists are taken as plain text here; ApplyOutlets parses them after the command line
  // has been accepted.
  app.add_option("--on", o.on, "Outlets that start on, such as 1-4 or 1,3 (default 1-4)");
  app.add_option("--locked", o.locked, "Outlets that are locked, such as 8");
  app.add_option("--cycle-delay", o.cycleDelayMs, "Milliseconds a cycled outlet stays off")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  app.add_option("--latency", o.latencyMs, "Milliseconds to wait before each answer")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  app.add_option("--missing", o.missing, "A page to answer with 404 Not Found (repeatable)");
  app.add_flag("--log", o.log,
               "Print one line per request answered: method, path and query, status, user");
  auto* certificate =
      app.add_option("--tls-cert", o.tlsCertificate, "Serve https with this certificate (PEM file)")
          ->check(CLI::ExistingFile);
  auto* key = app.add_option("--tls-key", o.tlsKey, "The certificate's private key (PEM file)")
                  ->check(CLI::ExistingFile);
  // Each needs the other, so giving only a certificate or only a key is a usage error.
  certificate->needs(key);
  key->needs(certificate);
}

// Both lists are parsed before Modify, so a parse that throws leaves the controller's state as it
// was.
void ApplyOutlets(zvk::sim::SimServer& server, const Options& o) {
  const auto on = o.on.empty() ? std::vector<int>{} : zvk::ParseOutletList(o.on);
  const auto locked = o.locked.empty() ? std::vector<int>{} : zvk::ParseOutletList(o.locked);
  server.Controller().Modify([&](zvk::sim::SimState& state) {
    state.controllerName = o.name;
    for (std::size_t i = 0; i < state.outlets.size(); ++i) {
      // Outlets are numbered from 1 for the user and from 0 in the array: "--on 1,3" turns on
      // indexes 0 and 2 and turns the other six off.
      const int n = static_cast<int>(i + 1);
      const auto has = [n](const std::vector<int>& list) {
        return std::find(list.begin(), list.end(), n) != list.end();
      };
      // Without --on the outlets keep the state they start with, 1 to 4 on. The locks need no such
      // test, since no outlet starts locked.
      if (!o.on.empty()) state.outlets[i].on = has(on);
      state.outlets[i].locked = has(locked);
    }
  });
}

// What a person watching the simulator wants to see of a request; never a password (the log
// keeps none).
void PrintRequest(const zvk::sim::LoggedRequest& request) {
  std::cout << request.method << " " << zvk::EscapeControls(request.target) << " " << request.status
            << " " << (request.user.empty() ? "-" : zvk::EscapeControls(request.user)) << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  zvk::ProtectFromMemoryDumps();  // it holds the password it accepts
  zvk::RaiseOpenFileLimit();      // a client may hold many connections
  CLI::App app{
      "zvk-sim: a simulated network power controller with eight outlets.\n"
      "Serves the controller's pages and links over HTTP until interrupted; the first\n"
      "line printed is \"listening on http://ADDRESS:PORT\"."};
  Options o;
  app.set_version_flag("--version", std::string("zvk-sim ") + kZvkVersion);
  AddOptions(app, o);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 reports --help and --version as parse errors too, with exit code 0; app.exit prints
    // the text for either kind.
    return app.exit(e) == 0 ? 0 : 2;  // usage errors exit 2, as in every zvk program
  }

  // The password comes from the environment because an option's value would show in process
  // listings.
  const char* password = std::getenv(o.passwordVariable.c_str());
  if (password == nullptr) {
    std::cerr << "zvk-sim: set the password the controller accepts in $" << o.passwordVariable
              << " (or name another variable with --password-env).\n";
    return 2;
  }

  // Signals are taken by sigwait below, so block them before the server starts its threads.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // New threads inherit this mask. Without it a signal could take its default action and end the
  // process before Stop runs.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  // Held by pointer because the server is built inside the try block but must live until the
  // signal arrives.
  std::unique_ptr<zvk::sim::SimServer> server;
  try {
    server = std::make_unique<zvk::sim::SimServer>(
        zvk::sim::SimConfig{o.model, o.user, password, std::chrono::milliseconds(o.cycleDelayMs),
                            o.tlsCertificate, o.tlsKey});
    ApplyOutlets(*server, o);
    // Latency, missing pages and the watcher are set before Start, so the very first request
    // already meets them.
    server->SetLatency(std::chrono::milliseconds(o.latencyMs));
    for (const auto& page : o.missing) server->SetStatus(page, 404);
    if (o.log) server->OnAnswered(PrintRequest);
    // std::invalid_argument must be caught ahead of its base std::exception: it counts as a usage
    // error and exits 2, while other failures exit 1.
    server->Start(o.address, o.port);
  } catch (const std::invalid_argument& e) {
    std::cerr << "zvk-sim: " << e.what() << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "zvk-sim: " << e.what() << "\n";  // such as a port already in use
    return 1;
  }
  // An IPv6 address needs brackets to keep its colons apart from the port: "::1" is printed as
  // "[::1]".
  const std::string host =
      o.address.find(':') != std::string::npos ? "[" + o.address + "]" : o.address;
  // The port is asked of the server, since --port 0 leaves the choice to it. std::endl flushes, so
  // a program reading this line through a pipe gets it at once.
  std::cout << "listening on " << server->Scheme() << "://" << host << ":" << server->Port()
            << std::endl;

  int signal = 0;
  // The main thread sleeps here while the server's threads do the work; the signal is taken as a
  // value, so Stop runs in ordinary code and not in a signal handler.
  sigwait(&stopSignals, &signal);
  server->Stop();
  return 0;
}
