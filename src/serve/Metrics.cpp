/*
 * Turns readings and watch states into metrics text. One table of families drives both ways of
 * rendering controllers: MetricsText walks it over a whole list, while MetricsBook runs it for one
 * controller at a time, stores the text by family, and joins the pieces on request. Watches are
 * kept as data and rendered when the text is asked for, because one of their values depends on the
 * current time. A single mutex guards the book, and Update has no effect for a name that Watch or
 * Watches has not listed first.
 */
#include "serve/Metrics.h"

#include <chrono>
#include <cstdio>

#include "status/ModelTable.h"

namespace zvk::serve {
namespace {

using Labels = std::vector<std::pair<const char*, std::string>>;

// Six significant digits: 0.1234567 becomes 0.123457, and 1234567 becomes 1.23457e+06. That suits
// durations but not timestamps, which are formatted separately.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// Appends one line, such as zvk_up{controller="a"} 1. Only label values are escaped; the metric
// name, label names and value must already be valid as they stand.
void Sample(std::string& out, const char* name, const Labels& labels, const std::string& value) {
  out += name;
  out += '{';
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) out += ',';
    out += labels[i].first;
    out += "=\"" + LabelValue(labels[i].second) + '"';
  }
  out += "} " + value + "\n";
}

// The state series carry no name, so that renaming an outlet keeps its series; the name is on
// zvk_outlet_info, to join on.
void Outlets(const ControllerReading& r, std::string& out, const char* metric) {
  // The families still print their HELP and TYPE lines when a controller that is down adds no
  // samples.
  if (!r.up) return;
  for (std::size_t i = 0; i < r.outlets.size(); ++i) {
    const OutletStatus& o = r.outlets[i];
    // Outlets are numbered from 1, so index 0 is outlet "1".
    const std::string outlet = std::to_string(i + 1);
    // Compared as a string_view so that the characters count, not the pointers. A name other than
    // the info and locked families reports whether the outlet is on.
    const std::string_view family = metric;
    if (family == "zvk_outlet_info") {
      Sample(out, metric, {{"controller", r.name}, {"outlet", outlet}, {"name", o.name}}, "1");
    } else {
      Sample(out, metric, {{"controller", r.name}, {"outlet", outlet}},
             (family == "zvk_outlet_locked" ? o.locked : o.on) ? "1" : "0");
    }
  }
}

// One row of the table. The samples function appends its lines, or nothing where the reading has
// none to give; as a plain function pointer it takes only lambdas without captures.
struct Family {
  const char* name;
  const char* type;
  const char* help;
  void (*samples)(const ControllerReading&, std::string&);
};

double EpochSeconds(std::chrono::system_clock::time_point time) {
  return std::chrono::duration<double>(time.time_since_epoch()).count();
}

// The order of the families in the text; each controller's samples of a family follow its
// HELP and TYPE lines.
constexpr Family kFamilyTable[] = {
    {"zvk_up", "gauge", "Whether the controller answered its last poll (1) or not (0).",
     [](const ControllerReading& r, std::string& out) {
       // Before the first poll there is no sample at all, which keeps "not polled yet" apart from
       // "did not answer" (0).
       if (r.read) Sample(out, "zvk_up", {{"controller", r.name}}, r.up ? "1" : "0");
     }},
    {"zvk_read_failures_in_a_row", "gauge",
     "Polls of the controller that failed since the last that went well.",
     [](const ControllerReading& r, std::string& out) {
       if (r.read) {
         Sample(out, "zvk_read_failures_in_a_row", {{"controller", r.name}},
                std::to_string(r.failedInARow));
       }
     }},
    {"zvk_outlet_on", "gauge", "Whether the outlet was on (1) or off (0) at the last poll.",
     [](const ControllerReading& r, std::string& out) { Outlets(r, out, "zvk_outlet_on"); }},
    {"zvk_outlet_locked", "gauge",
     "Whether the controller kept the outlet from switching (1) at the last poll.",
     [](const ControllerReading& r, std::string& out) { Outlets(r, out, "zvk_outlet_locked"); }},
    {"zvk_outlet_info", "gauge",
     "The outlet's name at the last poll; join on controller and outlet for it.",
     [](const ControllerReading& r, std::string& out) { Outlets(r, out, "zvk_outlet_info"); }},
    {"zvk_controller_info", "gauge",
     "The controller's model and the name it gave itself at the last poll.",
     [](const ControllerReading& r, std::string& out) {
       // Depends on up, not on read as the poll families do: after a failed poll the model and
       // name are left out, while zvk_up still shows 0.
       if (!r.up) return;
       Sample(out, "zvk_controller_info",
              {{"controller", r.name},
               {"model", std::string(ModelLabel(r.type))},
               {"name", r.controllerName}},
              "1");
     }},
    {"zvk_read_duration_seconds", "gauge", "How long the last poll of the controller took.",
     [](const ControllerReading& r, std::string& out) {
       if (r.read)
         Sample(out, "zvk_read_duration_seconds", {{"controller", r.name}}, Number(r.seconds));
     }},
    {"zvk_last_read_timestamp_seconds", "gauge",
     "When the last poll of the controller ended, answered or not, in seconds since the epoch.",
     [](const ControllerReading& r, std::string& out) {
       if (!r.read) return;
       char text[32];
       // Fixed notation with milliseconds, since six significant digits would turn 1234567.25 into
       // 1.23457e+06, almost three seconds off, and far more for a present-day time.
       std::snprintf(text, sizeof text, "%.3f", EpochSeconds(r.time));
       Sample(out, "zvk_last_read_timestamp_seconds", {{"controller", r.name}}, text);
     }},
    {"zvk_reads_total", "counter", "Polls of the controller since zvkd started, by result.",
     [](const ControllerReading& r, std::string& out) {
       // Counts are shown whether or not the controller is up, so the counters do not vanish
       // during an outage; a result without an entry has no line.
       for (const auto& [result, count] : r.reads) {
         Sample(out, "zvk_reads_total", {{"controller", r.name}, {"result", result}},
                std::to_string(count));
       }
     }},
    {"zvk_switches_total", "counter",
     "Switches asked of the controller through zvkd since it started, by action and result.",
     [](const ControllerReading& r, std::string& out) {
       for (const auto& [key, count] : r.switches) {
         Sample(out, "zvk_switches_total",
                {{"controller", r.name}, {"action", key.first}, {"result", key.second}},
                std::to_string(count));
       }
     }},
};

// The help text goes out unescaped, so a table entry must not contain a line feed or a backslash.
void Header(std::string& out, const Family& family) {
  out += std::string("# HELP ") + family.name + " " + family.help + "\n";
  out += std::string("# TYPE ") + family.name + " " + family.type + "\n";
}

}  // namespace

std::string LabelValue(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  // A single pass over the input, so that a backslash added for a quote is not escaped again: a"b
  // becomes a\"b, and a lone backslash becomes two.
  for (const char c : text) {
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '"') {
      escaped += "\\\"";
    } else if (c == '\n') {
      escaped += "\\n";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::string MetricsText(const std::vector<ControllerReading>& readings) {
  std::string out;
  // Families are the outer loop because the format wants all samples of a family together under
  // its header.
  for (const Family& family : kFamilyTable) {
    Header(out, family);
    for (const ControllerReading& r : readings) family.samples(r, out);
  }
  return out;
}

std::string DaemonMetricsText(const DaemonState& state) {
  std::string out;
  out += "# HELP zvkd_build_info The version of zvkd that serves these metrics.\n";
  out += "# TYPE zvkd_build_info gauge\n";
  Sample(out, "zvkd_build_info", {{"version", state.version}}, "1");
  // This tests whether there is a broker at all; a broker that is not connected still gets the
  // family, with the value 0. The sample has no labels, so it is written without Sample, which
  // puts braces on every line.
  if (state.mqttConnected) {
    out += "# HELP zvkd_mqtt_connected Whether zvkd holds a connection to its MQTT broker.\n";
    out += "# TYPE zvkd_mqtt_connected gauge\n";
    out += std::string("zvkd_mqtt_connected ") + (*state.mqttConnected ? "1" : "0") + "\n";
  }
  return out;
}

std::string WatchMetricsText(const std::vector<watch::WatchView>& watches,
                             watch::Clock::time_point now) {
  // Without watches even the headers are left out, unlike the controllers' families.
  if (watches.empty()) return "";
  std::string out;
  out += "# HELP zvk_watch_state Where each watch stands: 1 for its state, 0 for the others.\n";
  out += "# TYPE zvk_watch_state gauge\n";
  for (const watch::WatchView& w : watches) {
    // Every state gets a line for each watch, so on a change the old state's series drops to 0
    // instead of just ending.
    for (const watch::WatchState state : watch::kEveryState) {
      Sample(out, "zvk_watch_state", {{"watch", w.name}, {"state", std::string(StateName(state))}},
             w.memory.state == state ? "1" : "0");
    }
  }
  out += "# HELP zvk_watch_probe_failures_total Probes of the watched device that failed.\n";
  out += "# TYPE zvk_watch_probe_failures_total counter\n";
  for (const watch::WatchView& w : watches) {
    Sample(out, "zvk_watch_probe_failures_total", {{"watch", w.name}},
           std::to_string(w.memory.probeFailures));
  }
  out += "# HELP zvk_watch_cycles_total Cycles of the watched outlet that the watch started.\n";
  out += "# TYPE zvk_watch_cycles_total counter\n";
  for (const watch::WatchView& w : watches) {
    Sample(out, "zvk_watch_cycles_total", {{"watch", w.name}},
           std::to_string(w.memory.cyclesTotal));
  }
  out +=
      "# HELP zvk_watch_seconds_since_success Seconds since the watch's probe last passed, or "
      "since the watch began where it never has.\n";
  out += "# TYPE zvk_watch_seconds_since_success gauge\n";
  for (const watch::WatchView& w : watches) {
    // A last success later than now would give a negative age; it is shown as 0.
    const double seconds =
        std::max(0.0, std::chrono::duration<double>(now - w.memory.lastSuccess).count());
    Sample(out, "zvk_watch_seconds_since_success", {{"watch", w.name}}, Number(seconds));
  }
  return out;
}

// The stored texts are indexed by table row, so a family added to the table needs the count raised
// too, or the build stops here.
static_assert(std::size(kFamilyTable) == MetricsBook::kFamilyCount);

void MetricsBook::Watch(const std::vector<std::string>& names) {
  std::lock_guard lock(mutex_);
  std::map<std::string, Samples> kept;
  std::size_t size = 0;
  for (const std::string& name : names) {
    const auto found = samples_.find(name);
    // A new name starts with empty texts until its first Update. Names should be distinct, because
    // the old texts are moved out the first time a name is met.
    Samples& samples = kept[name];
    if (found != samples_.end()) samples = std::move(found->second);
    for (const std::string& text : samples) size += text.size();
  }
  samples_ = std::move(kept);
  size_ = size;
}

void MetricsBook::Update(const ControllerReading& reading) {
  Samples rendered;
  // Rendered before the lock is taken, so a scrape waits only for the exchange of strings.
  for (std::size_t i = 0; i < kFamilyCount; ++i) kFamilyTable[i].samples(reading, rendered[i]);
  std::lock_guard lock(mutex_);
  const auto found = samples_.find(reading.name);
  // A reading that arrives after its controller was dropped must not bring it back.
  if (found == samples_.end()) return;
  for (std::size_t i = 0; i < kFamilyCount; ++i) {
    // The total follows each replacement: 500 bytes with a text of 120 replaced by one of 150
    // gives 530. It has to be worked out before the move, which takes the new text away.
    size_ = size_ - found->second[i].size() + rendered[i].size();
    found->second[i] = std::move(rendered[i]);
  }
}

void MetricsBook::Watches(const std::vector<std::string>& names) {
  std::lock_guard lock(mutex_);
  std::map<std::string, watch::WatchView> kept;
  for (const std::string& name : names) {
    const auto found = watches_.find(name);
    watch::WatchView& view = kept[name];
    if (found != watches_.end()) {
      view = std::move(found->second);
    } else {
      view.name = name;
      // A watch that has never passed counts its seconds from now, not from the clock's epoch.
      view.memory.lastSuccess = watch::Clock::now();
    }
  }
  watches_ = std::move(kept);
}

void MetricsBook::Update(const watch::WatchView& view) {
  std::lock_guard lock(mutex_);
  const auto found = watches_.find(view.name);
  // The whole view is replaced, so the caller must pass a complete one and not just what changed.
  if (found != watches_.end()) found->second = view;
}

std::string MetricsBook::Text() const {
  std::string out;
  std::lock_guard lock(mutex_);
  // Room for the samples plus a guess for headers and watches; a longer text merely grows the
  // string. The lock is held until the text is complete, so no update lands halfway through it.
  out.reserve(size_ + 2048);
  for (std::size_t i = 0; i < kFamilyCount; ++i) {
    Header(out, kFamilyTable[i]);
    // The map is sorted, so controllers appear in the order of their names within each family.
    for (const auto& [name, samples] : samples_) out += samples[i];
  }
  std::vector<watch::WatchView> watches;
  for (const auto& [name, view] : watches_) watches.push_back(view);
  out += WatchMetricsText(watches, watch::Clock::now());
  return out;
}

}  // namespace zvk::serve
