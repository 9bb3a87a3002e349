// What the cluster's fencing daemon writes on the agent's standard input, and its options.
#include <stdexcept>

#include "FuzzInput.h"
#include "fence/FenceParameters.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = zvk::fuzz::Text(data, size);
  std::vector<std::string> warnings;
  zvk::ParseFenceInput(text, warnings);
  if (warnings.size() > 11) __builtin_trap();  // ten, then how many more
  try {
    zvk::ParseFenceOptions(zvk::fuzz::Parts(text, 8));
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
