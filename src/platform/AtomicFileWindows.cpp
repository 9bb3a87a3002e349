#include <windows.h>

#include <fstream>
#include <random>
#include <string>

#include "platform/AtomicFile.h"

namespace zvk {
namespace {

namespace fs = std::filesystem;

std::wstring TemporaryPrefix(const fs::path& target) {
  return L"." + target.filename().wstring() + L".";
}

// A writer keeps its temporary file open, which Windows does not let anyone delete; a file that
// can be deleted is one whose writer died.
void RemoveStaleTemporaries(const fs::path& target) {
  std::error_code error;
  const std::wstring prefix = TemporaryPrefix(target);
  for (const auto& entry : fs::directory_iterator(target.parent_path(), error)) {
    const std::wstring name = entry.path().filename().wstring();
    if (name.size() == prefix.size() + 6 && name.starts_with(prefix)) {
      DeleteFileW(entry.path().c_str());
    }
  }
}

std::wstring RandomSuffix() {
  static constexpr wchar_t kLetters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::wstring suffix;
  for (int i = 0; i < 6; ++i) suffix += kLetters[random() % 36];
  return suffix;
}

}  // namespace

bool ReplaceFileAtomically(const fs::path& target, std::string_view text) {
  std::error_code ignored;
  fs::create_directories(target.parent_path(), ignored);
  RemoveStaleTemporaries(target);
  const fs::path temporary = target.parent_path() / (TemporaryPrefix(target) + RandomSuffix());
  // No sharing while it is written: no cleaner can take it from under the writer.
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
            written == text.size() && FlushFileBuffers(file);
  CloseHandle(file);
  // The per-user folder keeps others out; the rename replaces the old file in one step.
  ok = ok && MoveFileExW(temporary.c_str(), target.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) DeleteFileW(temporary.c_str());
  return ok;
}

}  // namespace zvk
