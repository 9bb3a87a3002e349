// The status page reader and model identification: the page, then the support and register
// pages the identification asks for, as the controller might send them.
#include <stdexcept>

#include "FuzzInput.h"
#include "status/DetectType.h"
#include "status/StatusPage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto pages = zvk::fuzz::Parts(zvk::fuzz::Text(data, size), 4);
  const std::string page = zvk::RemoveLineFeeds(pages[0]);
  try {
    zvk::ReadStatus(page);
  } catch (const zvk::ConversionError&) {
  }
  for (int outlet = 1; outlet <= 8; ++outlet) zvk::OutletName(page, outlet);
  zvk::ControllerName(page);
  std::size_t asked = 0;
  int type = zvk::ShowsOlderOutletLinks(page) ? 1 : 0;
  zvk::DetectType(type, [&](std::string_view) { return pages[1 + asked++ % 3]; });
  if (type < 0 || type > 20 || type == 2) throw std::logic_error("no such model");
  return 0;
}
