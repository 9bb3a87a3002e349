#include "settings/JsonSettingsStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

namespace zvk {
namespace {

namespace fs = std::filesystem;

fs::path DefaultConfigHome() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg != '\0') return xdg;
  const char* home = std::getenv("HOME");
  return fs::path(home != nullptr ? home : ".") / ".config";
}

std::string Quoted(const std::string& name) { return "'" + name + "'"; }

// Writes the whole text to a new file beside `target`, then puts it in place in one step, so
// a crash leaves either the old file or the new one.
bool ReplaceAtomically(const fs::path& target, const std::string& text) {
  std::error_code ignored;
  fs::create_directories(target.parent_path(), ignored);
  std::string temporary = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX"));
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return false;
  bool written = fchmod(fd, S_IRUSR | S_IWUSR) == 0;
  for (std::size_t done = 0; written && done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    written = n > 0;
    done += written ? static_cast<std::size_t>(n) : 0;
  }
  written = written && fsync(fd) == 0;
  written = close(fd) == 0 && written;
  if (written && std::rename(temporary.c_str(), target.c_str()) == 0) return true;
  unlink(temporary.c_str());
  return false;
}

}  // namespace

JsonSettingsStore::JsonSettingsStore(fs::path configHome)
    : configHome_(configHome.empty() ? DefaultConfigHome() : std::move(configHome)) {}

fs::path JsonSettingsStore::FileFor(const std::string& key) const {
  std::string relative = key;
  static const std::string kRoot = "Software\\";
  if (relative.starts_with(kRoot)) relative.erase(0, kRoot.size());
  for (char& c : relative) c = c == '\\' ? '/' : c;
  return configHome_ / (relative + ".json");
}

bool JsonSettingsStore::Open(const std::string& key) {
  file_ = FileFor(key);
  values_ = nlohmann::json::object();
  std::error_code error;
  if (!fs::exists(file_, error)) return true;  // created by the first write
  std::ifstream in(file_, std::ios::binary);
  if (!in) {
    throw SettingsError("The settings file " + file_.string() +
                        " cannot be read: " + std::strerror(errno) + ".");
  }
  std::stringstream text;
  text << in.rdbuf();
  try {
    values_ = nlohmann::json::parse(text.str());
  } catch (const nlohmann::json::exception&) {
    values_ = nullptr;
  }
  if (!values_.is_object()) {
    values_ = nlohmann::json::object();
    throw SettingsError("The settings file " + file_.string() +
                        " is damaged; it is left as it is. Move it away to start afresh.");
  }
  return true;
}

std::string JsonSettingsStore::ReadText(const std::string& name) {
  const auto value = values_.find(name);
  if (value == values_.end()) return "";
  if (!value->is_string()) throw SettingsError("Invalid data type for " + Quoted(name));
  return value->get<std::string>();
}

std::int32_t JsonSettingsStore::ReadInteger(const std::string& name) {
  const auto value = values_.find(name);
  if (value == values_.end()) throw SettingsError("Failed to get data for " + Quoted(name));
  if (!value->is_number_integer() || *value < std::numeric_limits<std::int32_t>::min() ||
      *value > std::numeric_limits<std::int32_t>::max()) {
    throw SettingsError("Invalid data type for " + Quoted(name));
  }
  return value->get<std::int32_t>();
}

void JsonSettingsStore::WriteText(const std::string& name, const std::string& value) {
  values_[name] = value;
  Commit(name);
}

void JsonSettingsStore::WriteInteger(const std::string& name, std::int32_t value) {
  values_[name] = value;
  Commit(name);
}

void JsonSettingsStore::Remove(const std::string& name) {
  if (values_.erase(name) > 0) Commit(name);
}

void JsonSettingsStore::Close() { file_.clear(); }

void JsonSettingsStore::Commit(const std::string& name) {
  if (file_.empty() || !ReplaceAtomically(file_, values_.dump(2) + "\n")) {
    throw SettingsError("Failed to set data for " + Quoted(name));
  }
}

}  // namespace zvk
