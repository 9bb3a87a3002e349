#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zvk {

/// The file cannot be opened for appending; what() ends a sentence ("it is a FIFO, not a
/// regular file").
class AppendFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A file opened once to append whole lines to: every line goes in one write at the end
/// (O_APPEND), so lines of several programs never mix. Opened without waiting and without
/// following a symbolic link, and only where it is a regular file: a FIFO would hold the program
/// after it has acted, and a link could point the lines anywhere. Created readable by its owner
/// only. A write past the file-size limit fails as a write ("file too large"), never a signal.
class AppendFile {
 public:
  /// Throws AppendFileError.
  explicit AppendFile(const std::filesystem::path& file);
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  /// Appends `line` in one write. Empty when it went; else why not, as a sentence's end.
  std::string Append(std::string_view line);

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
};

}  // namespace zvk
