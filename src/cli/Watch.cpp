// zvk watch: what zvkd's watches are doing, asked of zvkd itself.
#include "cli/Watch.h"

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "cli/Fleet.h"
#include "cli/Render.h"
#include "cli/Terminal.h"
#include "link/CodePage.h"
#include "link/CurlHttpClient.h"
#include "link/FormEncoding.h"

namespace zvk {
namespace {

// Where zvkd answers, from [serve] listen: a listener on every address is asked on loopback.
std::string ZvkdAddress(const ServeSettings& serve) {
  // An address that cannot be split is a usage error, raised before a client exists or a password
  // is asked for.
  const std::optional<ListenAddress> listen = SplitListenAddress(serve.listen);
  if (!listen) {
    throw Usage("serve.listen of the controllers file is not an address and a port: \"" +
                serve.listen + "\".");
  }
  std::string host = listen->host == "0.0.0.0" ? "127.0.0.1"
                     : listen->host == "::"    ? "::1"
                                               : listen->host;
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return (serve.tlsCert.empty() ? "http://" : "https://") + host + ":" +
         std::to_string(listen->port);
}

// Leaves the settings untouched when basicAuth has no entries. Otherwise the user is settled
// before the password, because the prompt names the user, and an ambiguous choice among several
// users fails before anything is typed.
void SetCredentials(const ServeSettings& serve, const CliEnvironment& environment,
                    HttpClientSettings& settings) {
  if (serve.basicAuth.empty()) return;
  const char* user = std::getenv("ZVKD_USER");
  if (user != nullptr && *user != '\0') {
    settings.userName = user;
  } else if (serve.basicAuth.size() == 1) {
    settings.userName = serve.basicAuth.begin()->first;
  } else {
    throw Usage("zvkd has several users: name one in ZVKD_USER.");
  }
  // An empty ZVKD_PASSWORD counts as set and is used as an empty password without a prompt,
  // whereas an empty ZVKD_USER is treated as if it were missing.
  if (const char* password = std::getenv("ZVKD_PASSWORD"); password != nullptr) {
    settings.password = password;
  } else if (environment.terminal != nullptr) {
    settings.password =
        environment.terminal->ReadSecret("zvkd password for " + settings.userName + ": ");
  } else {
    throw Usage("zvkd asks for a password: set ZVKD_PASSWORD, or run zvk at a terminal.");
  }
  settings.basicAuthWithoutChallenge = true;
}

// zvkd's refusals as what the person does next.
ControlError Failure(const HttpError& e, const std::string& address, const std::string& watch,
                     const std::string& user) {
  // Statuses with advice of their own return from the switch. Any other nonzero status is reported
  // by its number, and zero is taken to mean that no HTTP answer came, which makes it a network
  // failure.
  switch (e.Status()) {
    case 401:
      return ControlError(FailureKind::Auth,
                          "zvkd at " + address + " did not accept the password of " + user + ".");
    case 404:
      return ControlError(FailureKind::Usage,
                          "zvkd at " + address + " has no watch called \"" + watch +
                              "\": it was started before the watch was added (reload it), or "
                              "serves another controllers file.");
    case 429:
      return ControlError(FailureKind::Refused, "zvkd at " + address +
                                                    " refuses this client for a minute after "
                                                    "too many failed passwords.");
    default:
      break;
  }
  if (e.Status() != 0) {
    return ControlError(FailureKind::Refused, "zvkd at " + address + " answered HTTP status " +
                                                  std::to_string(e.Status()) + ".");
  }
  // The link's sentence speaks of a controller: its reason alone fits here.
  std::string reason = e.what();
  // Cuts after the first ": " only, so "A: B: C" becomes "B: C"; a message without that separator
  // is kept whole.
  if (const std::size_t colon = reason.find(": "); colon != std::string::npos) {
    reason = reason.substr(colon + 2);
  }
  return ControlError(FailureKind::Network, "zvkd does not answer at " + address +
                                                " (the controllers file's [serve] listen): " +
                                                reason + " Is it running?");
}

// Fractions are cut off, not rounded, and a unit is used from two of it upwards, so "1 min ago"
// never appears: 119.9 gives "119 s ago", 120 gives "2 min ago", 7199 gives "119 min ago" and 7200
// gives "2 h ago".
std::string Ago(double seconds) {
  if (seconds < 120) return std::to_string(static_cast<long long>(seconds)) + " s ago";
  if (seconds < 7200) return std::to_string(static_cast<long long>(seconds / 60)) + " min ago";
  return std::to_string(static_cast<long long>(seconds / 3600)) + " h ago";
}

// Writes two lines for each watch and a third when it has something in "said". A missing member or
// one of the wrong type throws a JSON exception, which RunWatchCommand turns into a ControlError;
// whatever was written before that stays in the output.
void PrintStatus(const nlohmann::json& document, std::ostream& out) {
  const auto& watches = document.at("watches");
  if (watches.empty()) {
    out << "zvkd has no watches: add [watch.NAME] tables to the controllers file.\n";
    return;
  }
  for (const auto& w : watches) {
    const std::string text = EscapeControls(w.at("name").get<std::string>()) + "  " +
                             w.at("state").get<std::string>() + "  " +
                             EscapeControls(w.at("outlet").get<std::string>()) + "  " +
                             EscapeControls(w.at("probe").get<std::string>());
    out << text << "\n    passed " << Ago(w.at("seconds_since_success").get<double>()) << ", "
        << w.at("cycles_recent").get<long long>() << " of " << w.at("max_cycles").get<int>()
        << " cycles within " << static_cast<long long>(w.at("per_seconds").get<double>()) << " s, "
        << w.at("cycles_total").get<long long>() << " in all";
    if (const auto failure = w.at("last_failure").get<std::string>(); !failure.empty()) {
      out << "; last failure: " << EscapeControls(failure);
    }
    out << "\n";
    if (const auto said = w.at("said").get<std::string>(); !said.empty()) {
      out << "    " << EscapeControls(said) << "\n";
    }
  }
}

}  // namespace

// The local checks come first: the name against the controllers file, then the listen address,
// then the credentials. A mistyped name therefore fails before a password is asked for or a
// request is sent.
int RunWatchCommand(const Invocation& invocation, const CliEnvironment& environment,
                    std::ostream& out, std::ostream&) {
  const ControllersFile file = ChosenControllersFile(invocation.global);
  const std::string& name = invocation.watchName;
  if (invocation.command != CommandName::WatchStatus) {
    std::string known;
    bool found = false;
    // Runs to the end even after a match, since it also gathers the names for the error sentence,
    // such as "a, b".
    for (const WatchSettings& w : file.watches) {
      found = found || w.name == name;
      known += (known.empty() ? "" : ", ") + w.name;
    }
    if (!found) {
      throw Usage("No watch is called \"" + EscapeControls(name) + "\" in " + file.path.string() +
                  (known.empty() ? "; it has none." : "; it has " + known + "."));
    }
  }
  const std::string address = ZvkdAddress(file.serve);
  CurlHttpClient client;
  // A reference into the client, so what SetCredentials fills in takes effect there, and the
  // handler below can read the user name back for its message.
  HttpClientSettings& settings = client.Settings();
  settings.userAgent = "zvk";
  settings.accept = "application/json, text/plain";
  settings.connectTimeout = std::chrono::milliseconds(5000);
  settings.readTimeout = std::chrono::milliseconds(20000);  // a test waits for its probe
  settings.headers = {"X-Zvk-Request: watch"};
  // The certificate zvkd is configured with is given as the CA file, so that a self-signed one can
  // be verified.
  if (!file.serve.tlsCert.empty()) settings.tls.caFile = file.serve.tlsCert;
  SetCredentials(file.serve, environment, settings);
  try {
    if (invocation.command == CommandName::WatchStatus) {
      const std::string body = client.Get(address + "/watches");
      // The JSON form passes the body on as received, without parsing it, so the complaint about
      // something other than JSON can arise only for the human form.
      if (invocation.global.json) {
        out << body;
      } else {
        PrintStatus(nlohmann::json::parse(body), out);
      }
      return 0;
    }
    const std::string path =
        invocation.command == CommandName::WatchTest ? "/watches/test" : "/watches/reset";
    // The name travels in the query and is form-encoded, so that characters such as "&" or a space
    // cannot break it up; the post itself carries no fields.
    const auto answer =
        nlohmann::json::parse(client.Post(address + path + "?name=" + FormEncode(name), {}));
    out << EscapeControls(answer.at("said").get<std::string>()) << "\n";
    return 0;
  } catch (const HttpError& e) {
    throw Failure(e, address, name, settings.userName);
  } catch (const nlohmann::json::exception&) {
    throw ControlError(
        FailureKind::Refused,
        "zvkd at " + address + " answered " +
            (invocation.command == CommandName::WatchStatus ? "/watches" : "the watch's request") +
            " with something other than JSON.");
  }
}

}  // namespace zvk
