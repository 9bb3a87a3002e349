#include "status/StatusPage.h"

#include <algorithm>

#include "link/CodePage.h"
#include "status/PageText.h"

namespace zvk {
namespace {

constexpr std::size_t kStatusWindowLength = 30;
constexpr std::size_t kNameCutLength = 50;
constexpr std::size_t kOutletNameLength = 27;

std::string FieldAfter(std::string_view window, std::string_view key) {
  const std::size_t at = FindIn(window, key);
  if (at == 0) return "";
  return std::string(Cut(window, static_cast<long long>(at + key.size()), 2));
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text before the first `end` in the `kNameCutLength` characters after `marker`.
std::string_view NameAfter(std::string_view page, std::string_view marker, std::string_view end) {
  const std::size_t at = FindIn(page, marker);
  if (at == 0) return {};
  const std::string_view cut =
      Cut(page, static_cast<long long>(at + marker.size()), kNameCutLength);
  const std::size_t stop = cut.find(end);
  return stop == std::string_view::npos ? std::string_view{} : cut.substr(0, stop);
}

}  // namespace

// The offending character comes from the page: shown as the window shows page text, with a
// control character (a NUL would end the message) escaped.
ConversionError::ConversionError(std::string_view text)
    : std::runtime_error("'" + EscapeControls(Cp1252ToUtf8(text)) +
                         "' is not a valid integer value") {}

std::string RemoveLineFeeds(std::string page) {
  page.erase(std::remove(page.begin(), page.end(), '\n'), page.end());
  return page;
}

StatusFields ReadStatusFields(std::string_view page) {
  const std::size_t marker = FindIn(page, "<!-- state");
  const std::string_view window =
      Cut(page, static_cast<long long>(marker == 0 ? 1 : marker), kStatusWindowLength);
  return {FieldAfter(window, "state="), FieldAfter(window, "lock=")};
}

bool OutletBit(std::string_view field, int outlet) {
  const std::size_t index = outlet <= 4 ? 1 : 0;
  if (index >= field.size()) throw ConversionError("0x");
  const int value = HexDigit(field[index]);
  if (value < 0) throw ConversionError(std::string("0x") + field[index]);
  return (value >> ((outlet - 1) % 4)) & 1;
}

std::string OutletName(std::string_view page, int outlet) {
  // The marker spans the end of the cell tag before the number and the start of the name cell.
  const std::string marker = "ter>" + std::to_string(outlet) + "</td><td>";
  return std::string(NameAfter(page, marker, "</t").substr(0, kOutletNameLength));
}

std::string ControllerName(std::string_view page) {
  return std::string(TrimControlAndBlank(NameAfter(page, "Controller:", "</th>")));
}

bool ShowsOlderOutletLinks(std::string_view page) {
  return FindIn(page, "outletoff?1") != 0 || FindIn(page, "outleton?1") != 0;
}

StatusReading ReadStatus(std::string_view page) {
  StatusReading reading;
  const StatusFields fields = ReadStatusFields(page);
  for (int n = 1; n <= 8; ++n) {
    OutletStatus& outlet = reading.outlets[static_cast<std::size_t>(n - 1)];
    outlet.name = OutletName(page, n);
    outlet.on = OutletBit(fields.state, n);
    outlet.locked = OutletBit(fields.lock, n);
  }
  reading.controllerName = ControllerName(page);
  return reading;
}

}  // namespace zvk
