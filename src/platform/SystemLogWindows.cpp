/*
 * Asks Windows for the user's name as UTF-8; log lines are dropped.
 */
#include <windows.h>

#include <vector>

#include "platform/Sockets.h"
#include "platform/SystemLog.h"
#include "platform/WindowsText.h"

namespace zvk {

std::string LocalUserName() {
  std::vector<wchar_t> name(257);
  // Counted in wide characters, not bytes.
  auto size = static_cast<DWORD>(name.size());
  if (GetUserNameW(name.data(), &size) == 0) return "unknown";
  return Narrow(name.data());
}

void ToSystemLog(const std::string&, bool) {}

}  // namespace zvk
