#include <windows.h>

#include <vector>

#include "platform/Sockets.h"
#include "platform/SystemLog.h"
#include "platform/WindowsText.h"

namespace zvk {

std::string LocalUserName() {
  std::vector<wchar_t> name(257);
  auto size = static_cast<DWORD>(name.size());
  if (GetUserNameW(name.data(), &size) == 0) return "unknown";
  return Narrow(name.data());
}

void ToSystemLog(const std::string&, bool) {}

std::string AppendWhole(const std::filesystem::path& file, std::string_view line) {
  // FILE_APPEND_DATA alone: every write goes to the end, as O_APPEND does.
  const HANDLE handle =
      CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return SystemErrorText(static_cast<long>(GetLastError()));
  DWORD written = 0;
  const BOOL ok =
      WriteFile(handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  const DWORD error = GetLastError();
  CloseHandle(handle);
  if (!ok) return SystemErrorText(static_cast<long>(error));
  return written == line.size() ? "" : "the disk took only part of it";
}

}  // namespace zvk
