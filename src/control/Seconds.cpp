/*
 * Turns typed text into seconds and seconds into whole milliseconds, leaving range checks to the
 * callers.
 */
#include "control/Seconds.h"

#include <cmath>
#include <stdexcept>

namespace zvk {

std::optional<double> ParseSecondsNumber(const std::string& text) {
  std::size_t used = 0;
  double seconds = 0;
  try {
    seconds = std::stod(text, &used);
  } catch (const std::logic_error&) {  // no number, or one out of double's range
    return std::nullopt;
  }
  if (used != text.size() || !std::isfinite(seconds)) return std::nullopt;
  return seconds;
}

// Rounds to the nearest millisecond instead of cutting off: 0.0004 gives 0, 0.0006 gives 1.
std::chrono::milliseconds Milliseconds(double seconds) {
  return std::chrono::milliseconds(std::llround(seconds * 1000));
}

}  // namespace zvk
