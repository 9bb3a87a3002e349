#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zvk {

/// A state or lock digit that is not hexadecimal. what() reads "'0xg' is not a valid integer
/// value", with "0x" and the offending character (nothing for a missing digit; a control
/// character escaped as "\x00"). `text` is page text in the controller's code page.
class ConversionError : public std::runtime_error {
 public:
  explicit ConversionError(std::string_view text);
};

/// A status page shorter than this, once line feeds are gone, holds no status.
inline constexpr std::size_t kMinimumStatusPageLength = 30;

/// The page with every line feed removed; carriage returns stay.
std::string RemoveLineFeeds(std::string page);

/// The two-digit state and lock fields of the status comment "<!-- state=0f lock=00 -->", read
/// from the 30 characters at "<!-- state" (the page's first 30 without it). A key that is
/// missing gives an empty field.
struct StatusFields {
  std::string state;
  std::string lock;
};
StatusFields ReadStatusFields(std::string_view page);

/// Whether outlet 1 to 8 has its bit set in a state or lock field: outlets 1 to 4 live in the
/// second hex digit, 5 to 8 in the first. Throws ConversionError.
bool OutletBit(std::string_view field, int outlet);

/// The name in outlet N's table row, at most 27 characters, untrimmed; empty when the row is
/// missing.
std::string OutletName(std::string_view page, int outlet);

/// The controller name after "Controller:" and before "</th>", trimmed; empty when missing or
/// longer than the page allows.
std::string ControllerName(std::string_view page);

/// Whether the page carries the older outlet links of outlet 1 ("outletoff?1", "outleton?1").
bool ShowsOlderOutletLinks(std::string_view page);

struct OutletStatus {
  std::string name;
  bool on = false;
  bool locked = false;
};

struct StatusReading {
  std::string controllerName;
  std::array<OutletStatus, 8> outlets;
};

/// The whole page at once, for front ends that need no partial panel. Throws ConversionError.
StatusReading ReadStatus(std::string_view page);

}  // namespace zvk
