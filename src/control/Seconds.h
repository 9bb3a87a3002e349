#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace zvk {

/// A number of seconds as a person types it ("15", "0.5", "2e1"): a finite number and nothing
/// after it; none otherwise ("soon", "nan", "15s"). Ranges are the caller's.
std::optional<double> ParseSecondsNumber(const std::string& text);

/// Seconds as a duration, to the millisecond.
std::chrono::milliseconds Milliseconds(double seconds);

}  // namespace zvk
