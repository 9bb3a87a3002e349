// The addresses a person types, in the window's address and port fields and on zvk's command
// line.
#include "FuzzInput.h"
#include "link/ControllerAddress.h"
#include "link/ControllerUrl.h"
#include "link/HttpClient.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = zvk::fuzz::Parts(zvk::fuzz::Text(data, size), 2);
  try {
    const zvk::ControllerAddress address = zvk::ParseControllerAddress(parts[0]);
    // What it reads back as must be read the same way again.
    const zvk::ControllerAddress again =
        zvk::ParseControllerAddress(address.BaseUrl(address.PortOrDefault()));
    if (again.host != address.host || again.PortOrDefault() != address.PortOrDefault()) {
      __builtin_trap();
    }
  } catch (const zvk::AddressError&) {
  }
  try {
    zvk::ParsePort(parts[1]);
  } catch (const zvk::AddressError&) {
  }
  try {
    zvk::RequestAddress(parts[0], parts[1], "/index.htm", true);
  } catch (const zvk::HttpError&) {
  }
  return 0;
}
