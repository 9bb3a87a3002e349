// zvkd: the controllers of a controllers file, read every interval and offered to monitoring
// (an HTTP metrics endpoint) and home automation (an MQTT broker).
#include <signal.h>

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "ZvkVersion.h"
#include "fleet/ControllersFile.h"
#include "serve/Daemon.h"
#include "serve/Listener.h"

namespace {

constexpr const char* kUsage =
    "Usage: zvkd [--controllers FILE]\n"
    "       zvkd --hash-password < PASSWORD-FILE\n"
    "Reads the controllers of FILE (default: zvk's own controllers file) every interval of its\n"
    "[serve] table, answers GET /metrics, /probe?target=NAME and /-/healthy on serve.listen,\n"
    "and bridges the outlets to the MQTT broker of its [mqtt] table.\n"
    "SIGHUP reads FILE again; SIGTERM stops.\n"
    "--hash-password prints the bcrypt hash of the line on standard input, for\n"
    "serve.basic_auth.\n";

}  // namespace

// Returns 0 after a stop signal, help, version or a printed hash, 1 where the password cannot be
// hashed, and 2 for a bad argument or a daemon that fails to start. Arguments act in order: the
// first of --help, --hash-password and --version ends the program, and of several --controllers
// the last one stands.
int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  std::filesystem::path file = zvk::DefaultControllersFile();
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (a == "--hash-password") {
      std::string password;
      std::getline(std::cin, password);
      // getline drops only the "\n"; a line that ends in "\r\n" would otherwise have its "\r"
      // hashed as part of the password.
      if (!password.empty() && password.back() == '\r') password.pop_back();
      try {
        std::cout << zvk::serve::HashPassword(password) << "\n";
      } catch (const zvk::serve::ListenerError& e) {
        std::cerr << "zvkd: " << e.what() << "\n";
        return 1;
      }
      return 0;
    }
    if (a == "--version") {
      std::cout << "zvkd " << kZvkVersion << "\n";
      return 0;
    }
    // A --controllers with nothing after it fails this test and the next, so it is refused as an
    // unknown argument.
    if (a == "--controllers" && i + 1 < arguments.size()) {
      file = arguments[++i];
    } else if (a.starts_with("--controllers=")) {
      file = a.substr(std::strlen("--controllers="));
    } else {
      std::cerr << "zvkd: unknown argument \"" << a << "\"\n" << kUsage;
      return 2;
    }
  }
  // Signals are taken by this thread alone, waiting for them; every thread started from here
  // inherits the mask.
  sigset_t signals;
  sigemptyset(&signals);
  for (const int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals, s);
  // Must come before the Daemon is made. A signal that arrives while it starts stays pending until
  // sigwait takes it.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // Writing to a connection the other end has closed then fails with an error instead of ending
  // the process.
  signal(SIGPIPE, SIG_IGN);
  try {
    zvk::serve::Daemon daemon(file);
    std::cerr << "zvkd: watching the controllers of " << file.string() << ", listening on port "
              << daemon.Port() << "\n";
    for (;;) {
      int received = 0;
      sigwait(&signals, &received);
      // SIGTERM and SIGINT both leave the loop, and the daemon is destroyed at the end of the try
      // block.
      if (received != SIGHUP) break;
      // Caught here, a failed reload leaves the loop running; in the outer handlers it would end
      // zvkd with 2.
      try {
        daemon.Reload();
        std::cerr << "zvkd: read " << file.string() << " again\n";
      } catch (const std::exception& e) {
        std::cerr << "zvkd: kept the controllers read before: " << e.what() << "\n";
      }
    }
    std::cerr << "zvkd: stopping\n";
  } catch (const zvk::ControllersFileError& e) {
    std::cerr << "zvkd: " << e.what() << "\n";
    return 2;
  } catch (const zvk::serve::DaemonError& e) {
    std::cerr << "zvkd: " << e.what() << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "zvkd: cannot start: " << e.what() << "\n";  // a certificate it cannot read
    return 2;
  }
  return 0;
}
