#pragma once

#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serve/Readings.h"
#include "watch/Watch.h"

namespace zvk::serve {

/// A label value as the text exposition format writes it: backslash, double quote and line feed
/// escaped.
std::string LabelValue(std::string_view text);

/// The metrics of `readings` in the text exposition format (version 0.0.4), every family with
/// its HELP and TYPE lines. Outlets and the controller's identity only where its last read
/// went well: a dead controller's outlets are not known.
std::string MetricsText(const std::vector<ControllerReading>& readings);

/// The watches' metrics: state, probe failures, cycles and seconds since the probe last passed
/// (by `now`).
std::string WatchMetricsText(const std::vector<watch::WatchView>& watches,
                             watch::Clock::time_point now);

/// zvkd's own state, beside the controllers'.
struct DaemonState {
  std::string version;                ///< zvkd's, for zvkd_build_info
  std::optional<bool> mqttConnected;  ///< nullopt where zvkd has no broker
};

/// zvkd's own metrics in the same format: zvkd_build_info, and zvkd_mqtt_connected where it
/// has a broker.
std::string DaemonMetricsText(const DaemonState& state);

/// The metrics of every watched controller, kept as text: a reading renders that controller's
/// samples alone, and a scrape joins what is there, so what a read costs does not grow with the
/// fleet and a scrape never waits for a controller. Any thread.
class MetricsBook {
 public:
  /// The controllers shown from now on: those known keep their samples, the others go.
  void Watch(const std::vector<std::string>& names);
  /// Renders the controller's samples from its reading (ignored for one not watched).
  void Update(const ControllerReading& reading);
  /// The watches shown from now on, by name; the others go.
  void Watches(const std::vector<std::string>& names);
  /// A watch's state (ignored for one not shown).
  void Update(const watch::WatchView& view);
  /// Every family, each with the samples of every controller, then the watches'.
  std::string Text() const;

  /// How many families the text has.
  static constexpr std::size_t kFamilyCount = 10;

 private:
  using Samples = std::array<std::string, kFamilyCount>;
  mutable std::mutex mutex_;
  std::map<std::string, Samples> samples_;
  std::size_t size_ = 0;                             // of every sample text together
  std::map<std::string, watch::WatchView> watches_;  // few: rendered at each scrape
};

/// The Content-Type of that text.
inline constexpr const char* kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

}  // namespace zvk::serve
