#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serve/Readings.h"

namespace zvk::serve {

/// A label value as the text exposition format writes it: backslash, double quote and line feed
/// escaped.
std::string LabelValue(std::string_view text);

/// The metrics of `readings` in the text exposition format (version 0.0.4), every family with
/// its HELP and TYPE lines. Outlets and the controller's identity only where its last read
/// went well: a dead controller's outlets are not known.
std::string MetricsText(const std::vector<ControllerReading>& readings);

/// zvkd's own state, beside the controllers'.
struct DaemonState {
  std::optional<bool> mqttConnected;  ///< nullopt where zvkd has no broker
};

/// zvkd's own metrics in the same format: zvkd_mqtt_connected where it has a broker.
std::string DaemonMetricsText(const DaemonState& state);

/// The Content-Type of that text.
inline constexpr const char* kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

}  // namespace zvk::serve
