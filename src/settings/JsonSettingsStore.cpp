/*
 * Keeps one settings key at a time in memory as a JSON object. Open loads it, the reads and writes
 * work on that object alone, and Commit writes the whole of it back if something changed. Open
 * must come first, as it chooses the file.
 */
#include "settings/JsonSettingsStore.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/AtomicFile.h"
#include "platform/Paths.h"

namespace zvk {
namespace {

namespace fs = std::filesystem;

std::string Quoted(const std::string& name) { return "'" + name + "'"; }

}  // namespace

JsonSettingsStore::JsonSettingsStore(fs::path configHome)
    : configHome_(configHome.empty() ? UserConfigHome() : std::move(configHome)),
      values_(std::make_unique<nlohmann::json>()) {}

// Defined here because the header only forward-declares the JSON type, and unique_ptr needs the
// full type to delete it.
JsonSettingsStore::~JsonSettingsStore() = default;

fs::path JsonSettingsStore::FileFor(const std::string& key) const {
  std::string relative = key;
  static const std::string kRoot = "Software\\";
  if (relative.starts_with(kRoot)) relative.erase(0, kRoot.size());
  for (char& c : relative) c = c == '\\' ? '/' : c;
  // The ending is appended, not exchanged, so a key "Tool 1.5" becomes "Tool 1.5.json".
  return configHome_ / (relative + ".json");
}

bool JsonSettingsStore::Open(const std::string& key) {
  file_ = FileFor(key);
  *values_ = nlohmann::json::object();
  firstWritten_.clear();
  changed_ = false;
  std::error_code error;
  if (!fs::exists(file_, error)) return true;  // created by the first write
  std::ifstream in(file_, std::ios::binary);
  if (!in) {
    throw SettingsError("The settings file " + PathText(file_) +
                        " cannot be read: " + std::strerror(errno) + ".");
  }
  std::stringstream text;
  text << in.rdbuf();
  try {
    *values_ = nlohmann::json::parse(text.str());
  } catch (const nlohmann::json::exception&) {
    *values_ = nullptr;
  }
  // Text that cannot be parsed and valid JSON of another kind, such as [1], both end here. The
  // object is emptied before the throw, so later reads find no values.
  if (!values_->is_object()) {
    *values_ = nlohmann::json::object();
    throw SettingsError("The settings file " + PathText(file_) +
                        " is damaged; it is left as it is. Move it away to start afresh.");
  }
  return true;
}

std::string JsonSettingsStore::ReadText(const std::string& name) {
  const auto value = values_->find(name);
  if (value == values_->end()) return "";
  if (!value->is_string()) throw SettingsTypeError(name);
  return value->get<std::string>();
}

std::int32_t JsonSettingsStore::ReadInteger(const std::string& name) {
  const auto value = values_->find(name);
  if (value == values_->end()) throw SettingsError("Failed to get data for " + Quoted(name));
  // 3000000000 is too large and 2.0 is not an integer, so both throw.
  if (!value->is_number_integer() || *value < std::numeric_limits<std::int32_t>::min() ||
      *value > std::numeric_limits<std::int32_t>::max()) {
    throw SettingsTypeError(name);
  }
  return value->get<std::int32_t>();
}

void JsonSettingsStore::WriteText(const std::string& name, const std::string& value) {
  (*values_)[name] = value;
  Written(name);
}

void JsonSettingsStore::WriteInteger(const std::string& name, std::int32_t value) {
  (*values_)[name] = value;
  Written(name);
}

// A number under this name stays, and if nothing is removed, no commit becomes due.
void JsonSettingsStore::RemoveText(const std::string& name) {
  const auto value = values_->find(name);
  if (value == values_->end() || !value->is_string()) return;
  values_->erase(value);
  Written(name);
}

void JsonSettingsStore::Commit() {
  if (!changed_) return;
  // On failure the change marks stay, so another Commit tries again and names the same value.
  if (file_.empty() || !ReplaceFileAtomically(file_, values_->dump(2) + "\n")) {
    throw SettingsError("Failed to set data for " + Quoted(firstWritten_));
  }
  firstWritten_.clear();
  changed_ = false;
}

// Writes not yet committed are no longer due for saving.
void JsonSettingsStore::Close() {
  file_.clear();
  changed_ = false;
  firstWritten_.clear();
}

void JsonSettingsStore::Written(const std::string& name) {
  if (!changed_) firstWritten_ = name;
  changed_ = true;
}

}  // namespace zvk
