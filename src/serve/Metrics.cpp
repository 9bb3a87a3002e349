#include "serve/Metrics.h"

#include <cstdio>
#include <functional>

#include "status/ModelTable.h"

namespace zvk::serve {
namespace {

struct Family {
  const char* name;
  const char* type;
  const char* help;
  // Writes the family's samples of one controller.
  std::function<void(const ControllerReading&, std::string&)> samples;
};

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

void Sample(std::string& out, const char* name,
            const std::vector<std::pair<const char*, std::string>>& labels,
            const std::string& value) {
  out += name;
  out += '{';
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) out += ',';
    out += labels[i].first;
    out += "=\"" + LabelValue(labels[i].second) + '"';
  }
  out += "} " + value + "\n";
}

void Outlets(const ControllerReading& r, std::string& out, const char* metric, bool locked) {
  if (!r.up) return;
  for (std::size_t i = 0; i < r.outlets.size(); ++i) {
    const OutletStatus& o = r.outlets[i];
    Sample(out, metric,
           {{"controller", r.name}, {"outlet", std::to_string(i + 1)}, {"name", o.name}},
           (locked ? o.locked : o.on) ? "1" : "0");
  }
}

const std::vector<Family>& Families() {
  static const std::vector<Family> families = {
      {"zvk_up", "gauge", "Whether the controller answered its last read (1) or not (0).",
       [](const ControllerReading& r, std::string& out) {
         if (r.read) Sample(out, "zvk_up", {{"controller", r.name}}, r.up ? "1" : "0");
       }},
      {"zvk_outlet_on", "gauge", "Whether the outlet is on (1) or off (0).",
       [](const ControllerReading& r, std::string& out) {
         Outlets(r, out, "zvk_outlet_on", false);
       }},
      {"zvk_outlet_locked", "gauge", "Whether the controller keeps the outlet from switching.",
       [](const ControllerReading& r, std::string& out) {
         Outlets(r, out, "zvk_outlet_locked", true);
       }},
      {"zvk_controller_info", "gauge", "The controller's model and the name it gives itself.",
       [](const ControllerReading& r, std::string& out) {
         if (!r.up) return;
         Sample(out, "zvk_controller_info",
                {{"controller", r.name},
                 {"model", std::string(ModelLabel(r.type))},
                 {"name", r.controllerName}},
                "1");
       }},
      {"zvk_read_duration_seconds", "gauge", "How long the last read of the controller took.",
       [](const ControllerReading& r, std::string& out) {
         if (r.read)
           Sample(out, "zvk_read_duration_seconds", {{"controller", r.name}}, Number(r.seconds));
       }},
      {"zvk_reads_total", "counter", "Reads of the controller since zvkd started, by result.",
       [](const ControllerReading& r, std::string& out) {
         for (const auto& [result, count] : r.reads) {
           Sample(out, "zvk_reads_total", {{"controller", r.name}, {"result", result}},
                  std::to_string(count));
         }
       }},
      {"zvk_switches_total", "counter",
       "Switches asked of the controller through zvkd, by action and result.",
       [](const ControllerReading& r, std::string& out) {
         for (const auto& [key, count] : r.switches) {
           Sample(out, "zvk_switches_total",
                  {{"controller", r.name}, {"action", key.first}, {"result", key.second}},
                  std::to_string(count));
         }
       }},
  };
  return families;
}

}  // namespace

std::string LabelValue(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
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
  out.reserve(256 + readings.size() * 1600);
  for (const Family& family : Families()) {
    out += std::string("# HELP ") + family.name + " " + family.help + "\n";
    out += std::string("# TYPE ") + family.name + " " + family.type + "\n";
    for (const ControllerReading& r : readings) family.samples(r, out);
  }
  return out;
}

std::string DaemonMetricsText(const DaemonState& state) {
  std::string out;
  if (state.mqttConnected) {
    out += "# HELP zvkd_mqtt_connected Whether zvkd holds a connection to its MQTT broker.\n";
    out += "# TYPE zvkd_mqtt_connected gauge\n";
    out += std::string("zvkd_mqtt_connected ") + (*state.mqttConnected ? "1" : "0") + "\n";
  }
  return out;
}

}  // namespace zvk::serve
