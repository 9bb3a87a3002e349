/*
 * Plays the controller in memory: requests go in as structs and replies come out the same way.
 * Handle, State and Modify take the mutex and settle finished cycles first; the private methods
 * rely on that lock being held and take none themselves. Handle then checks the credentials and
 * lets Route choose a page, a switching command, a script run or a posted form. No timer runs: a
 * cycled outlet's end time waits in cycleEnds_ until the next public call finds it past.
 */
#include "SimController.h"

#include <string_view>

#include "SimPages.h"
#include "link/Base64.h"
#include "link/FormEncoding.h"

namespace zvk::sim {
namespace {

// A POST to another path gets 404. Of these forms, only the first two change the state in Apply.
constexpr std::string_view kForms[] = {"/unitnames.cgi", "/userlinks.cgi", "/powloss.cgi",
                                       "/delay.cgi",     "/autoping.cgi",  "/users.cgi",
                                       "/usersets.cgi",  "/network.cgi"};

SimReply Page(std::string body) { return {200, "text/html; charset=UTF-8", std::move(body)}; }

SimReply Refusal(int status, std::string_view reason) {
  return {status, "text/html",
          "<html><body><h1>" + std::to_string(status) + " " + std::string(reason) +
              "</h1></body></html>\r\n"};
}

SimReply Done() { return Page("<html><body>OK</body></html>\r\n"); }

// Each byte is the code point of the same number.
std::string Latin1ToUtf8(std::string_view latin1) {
  std::string out;
  for (const char c : latin1) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      // Bytes from 0x80 up become two: 0xE9 gives 0xC3 (0xC0 with the top two bits, 3) and 0xA9
      // (0x80 with the low six, 0x29).
      out += static_cast<char>(0xC0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return out;
}

// "1" to "8" as an outlet index 0 to 7.
std::optional<std::size_t> OutletIndex(std::string_view text) {
  // The length is tested first, so text[0] is not read from empty text, and "10" is refused as a
  // whole.
  if (text.size() != 1 || text[0] < '1' || text[0] > '8') return std::nullopt;
  return static_cast<std::size_t>(text[0] - '1');
}

// The outlet index named by a field such as "outname3" with prefix "outname".
std::optional<std::size_t> NumberedField(std::string_view name, std::string_view prefix,
                                         std::size_t count) {
  if (!name.starts_with(prefix)) return std::nullopt;
  const auto index = OutletIndex(name.substr(prefix.size()));
  // With a count of 4, "lnkdesc5" yields index 4 and is refused, which keeps the caller inside its
  // array.
  return index && *index < count ? index : std::nullopt;
}

template <typename T>
void KeepLatest(std::vector<T>& records, T record) {
  // A full list drops its oldest record first, so it does not grow past the capacity.
  if (records.size() == SimState::kRecordCapacity) records.erase(records.begin());
  records.push_back(std::move(record));
}

}  // namespace

std::optional<Credentials> DecodeBasicCredentials(std::string_view authorization) {
  constexpr std::string_view kScheme = "Basic ";
  // The scheme must match exactly, with its capital and one space; "basic " is refused.
  if (!authorization.starts_with(kScheme)) return std::nullopt;
  const auto decoded = Base64Decode(authorization.substr(kScheme.size()));
  if (!decoded) return std::nullopt;
  // The first colon divides the two, so a password may hold colons: "admin:a:b" gives user "admin"
  // and password "a:b".
  const std::size_t colon = decoded->find(':');
  if (colon == std::string::npos) return std::nullopt;
  return Credentials{Latin1ToUtf8(decoded->substr(0, colon)),
                     Latin1ToUtf8(decoded->substr(colon + 1))};
}

SimController::SimController(SimConfig config, std::function<Clock::time_point()> now)
    : config_(std::move(config)), now_(std::move(now)) {
  state_.model = config_.model;
}

SimReply SimController::Handle(const SimRequest& request) {
  std::lock_guard lock(mutex_);
  // Runs before the credentials are checked, so even a refused request settles cycles that are
  // over.
  SettleCycles();
  const auto credentials = DecodeBasicCredentials(request.authorization);
  if (!credentials || credentials->user != config_.user ||
      credentials->password != config_.password) {
    return Refusal(403, "Forbidden");
  }
  return Route(request);
}

SimState SimController::State() {
  std::lock_guard lock(mutex_);
  SettleCycles();
  return state_;
}

// The change runs with the mutex held, so it must not call Handle, State or Modify on this
// controller: the mutex is not recursive.
void SimController::Modify(const std::function<void(SimState&)>& change) {
  std::lock_guard lock(mutex_);
  // Done before the change, so that a cycle already over cannot turn an outlet on afterwards and
  // undo it.
  SettleCycles();
  change(state_);
}

SimReply SimController::Route(const SimRequest& request) {
  const std::size_t mark = request.target.find('?');
  // Without a '?' mark is npos, and substr then takes the whole target as the path.
  const std::string path = request.target.substr(0, mark);
  const std::string query = mark == std::string::npos ? "" : request.target.substr(mark + 1);
  if (request.method == "GET") {
    if (path == "/" || path == "/index.htm") return Page(StatusPage(state_));
    if (path == "/support.htm") return Page(SupportPage(state_.model));
    if (path == "/register.htm") return Page(RegisterPage(state_.model));
    if (path == "/outlet") return SwitchQuery(query);
    if (path == "/outleton" || path == "/outletoff" || path == "/outletgl") {
      return SwitchOlder(path, query);
    }
    if (path == "/script") return RunScript(query);
  } else if (request.method == "POST") {
    for (const auto form : kForms) {
      if (path == form) return PostForm(path, request.body);
    }
  }
  return Refusal(404, "Not Found");
}

// "3=ON", "a=OFF", "5=CCL"
SimReply SimController::SwitchQuery(const std::string& query) {
  const std::size_t eq = query.find('=');
  if (eq == std::string::npos) return Refusal(400, "Bad Request");
  const std::string key = query.substr(0, eq);
  const std::string action = query.substr(eq + 1);
  // No outlet number means all outlets to Switch.
  if (key == "a") return Switch(std::nullopt, action);
  const auto index = OutletIndex(key);
  if (!index) return Refusal(400, "Bad Request");
  return Switch(static_cast<int>(*index), action);
}

// "/outleton?3", "/outletoff?a=", "/outletgl?3"
SimReply SimController::SwitchOlder(const std::string& path, const std::string& query) {
  const std::string action = path == "/outleton" ? "ON" : path == "/outletoff" ? "OFF" : "CCL";
  // There is no cycling of all outlets here: "/outletgl?a=" falls through to OutletIndex, which
  // refuses "a=", and the answer is 400.
  if (query == "a=" && action != "CCL") return Switch(std::nullopt, action);
  const auto index = OutletIndex(query);
  if (!index) return Refusal(400, "Bad Request");
  return Switch(static_cast<int>(*index), action);
}

SimReply SimController::Switch(std::optional<int> outlet, const std::string& action) {
  if (action != "ON" && action != "OFF" && action != "CCL") return Refusal(400, "Bad Request");
  // Comes after the action check: a bad action is still answered 400, while a good one gets OK and
  // changes nothing.
  if (state_.ignoresSwitching) return Done();
  for (std::size_t i = 0; i < state_.outlets.size(); ++i) {
    SimOutlet& o = state_.outlets[i];
    // Locked outlets are passed over without an error; the reply is OK all the same.
    if ((outlet && static_cast<std::size_t>(*outlet) != i) || o.locked) continue;
    o.on = action == "ON";
    // Forgets a cycle still running, so an outlet switched OFF during it stays off when its time
    // would have come.
    cycleEnds_[i].reset();
    // The line above has already turned the outlet off, as "CCL" is not "ON"; this sets when
    // SettleCycles turns it on again.
    if (action == "CCL") cycleEnds_[i] = now_() + config_.cycleDelay;
  }
  return Done();
}

// "run002=run"
SimReply SimController::RunScript(const std::string& query) {
  // Ten characters are "run", three digits and "=run". The search from position 3 must stop at 6,
  // the '=', so "runab2=run" fails at 3.
  const bool wellFormed = query.size() == 10 && query.starts_with("run") &&
                          query.ends_with("=run") && query.find_first_not_of("0123456789", 3) == 6;
  if (!wellFormed) return Refusal(400, "Bad Request");
  KeepLatest(state_.scriptRuns, query.substr(3, 3));
  return Done();
}

SimReply SimController::PostForm(const std::string& path, const std::string& body) {
  const PostedForm form{path, FormFields(body)};
  Apply(form);
  KeepLatest(state_.forms, form);
  return Done();
}

// The name and link forms change what the status page shows; the others are only recorded.
void SimController::Apply(const PostedForm& form) {
  for (const auto& [name, value] : form.fields) {
    if (form.path == "/unitnames.cgi") {
      if (name == "ctrlname") state_.controllerName = value;
      // "outname3" renames outlets[2], as NumberedField returns an index from 0.
      if (const auto i = NumberedField(name, "outname", 8)) state_.outlets[*i].name = value;
    } else if (form.path == "/userlinks.cgi") {
      if (const auto i = NumberedField(name, "lnkdesc", 4)) state_.links[*i].description = value;
      // An empty address takes the link off the status page, which skips such links.
      if (const auto i = NumberedField(name, "lnkhref", 4)) state_.links[*i].address = value;
    }
  }
}

void SimController::SettleCycles() {
  // Read once, so that all outlets are judged at the same instant.
  const auto now = now_();
  for (std::size_t i = 0; i < cycleEnds_.size(); ++i) {
    if (cycleEnds_[i] && now >= *cycleEnds_[i]) {
      state_.outlets[i].on = true;
      // Clearing the end time makes the cycle count once; otherwise each later call would turn the
      // outlet on again after it was switched off through Modify.
      cycleEnds_[i].reset();
    }
  }
}

}  // namespace zvk::sim
