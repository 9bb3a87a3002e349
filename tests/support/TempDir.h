#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace zvk::test {

/// A fresh folder that is removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::random_device random;
    do {
      path_ = std::filesystem::temp_directory_path() / ("zvk-test-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(path_));
    // Only its owner may change what it holds, whatever the umask: files that decide where
    // passwords go are refused otherwise.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }

  /// The whole text of a file, empty when it does not exist.
  static std::string Read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void Write(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace zvk::test
