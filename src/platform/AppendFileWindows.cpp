/*
 * Appends lines to a file through one Win32 handle, which the constructor opens and checks, Append
 * writes to and the destructor closes.
 */
#include <windows.h>

#include "platform/AppendFile.h"
#include "platform/Sockets.h"

namespace zvk {

struct AppendFile::Handle {
  HANDLE file = INVALID_HANDLE_VALUE;
};

AppendFile::AppendFile(const std::filesystem::path& file) : handle_(std::make_unique<Handle>()) {
  // FILE_APPEND_DATA alone: every write goes to the end, as O_APPEND does.
  handle_->file =
      CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle_->file == INVALID_HANDLE_VALUE) {
    throw AppendFileError(SystemErrorText(static_cast<long>(GetLastError())));
  }
  // A pipe or a console can be opened by name too; only a disk file goes on.
  if (GetFileType(handle_->file) != FILE_TYPE_DISK) {
    // Closed by hand, because a constructor that throws does not run ~AppendFile.
    CloseHandle(handle_->file);
    handle_->file = INVALID_HANDLE_VALUE;
    throw AppendFileError("it is not a regular file");
  }
}

AppendFile::~AppendFile() {
  if (handle_->file != INVALID_HANDLE_VALUE) CloseHandle(handle_->file);
}

std::string AppendFile::Append(std::string_view line) {
  DWORD written = 0;
  if (!WriteFile(handle_->file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr)) {
    return SystemErrorText(static_cast<long>(GetLastError()));
  }
  // WriteFile may succeed with fewer bytes than asked, so the count is compared as well.
  return written == line.size() ? "" : "the disk took only part of it";
}

}  // namespace zvk
