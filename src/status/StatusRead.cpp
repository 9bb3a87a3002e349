#include "status/StatusRead.h"

namespace zvk {

std::string StatusRefusal(std::string_view failure) {
  if (failure.find("Forbidden") != std::string_view::npos) return kInvalidCredentials;
  if (failure.find("Not Found") != std::string_view::npos) return kPageNotFound;
  return "";
}

}  // namespace zvk
