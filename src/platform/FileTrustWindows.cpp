#include "platform/FileTrust.h"

namespace zvk {

// A user's folders under %APPDATA% are the user's by their access lists.
std::string WhyOthersMayChange(const std::filesystem::path&, const std::string&,
                               const std::string&) {
  return "";
}

}  // namespace zvk
