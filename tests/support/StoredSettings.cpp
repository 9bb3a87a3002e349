/*
 * Writes and reads single settings directly where the settings store keeps them, in the registry
 * on Windows and in a JSON file elsewhere. Both variants derive the place from the program name
 * with DeriveSettingsKey and hold it in Impl beside the store itself. Get describes values in the
 * same text form on both, so one test can serve either system.
 */
#include "support/StoredSettings.h"

#include "settings/SavedController.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/WindowsText.h"
#include "settings/RegistrySettingsStore.h"
#else
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "settings/JsonSettingsStore.h"
#include "support/TempDir.h"
#endif

namespace zvk::test {

#ifdef _WIN32

struct StoredSettings::Impl {
  std::wstring key;
  RegistrySettingsStore store;

  // Creates the key when it is missing and opens it otherwise, so this can be the first write. The
  // size is in bytes.
  void Put(const std::string& name, DWORD type, const void* data, DWORD size) {
    HKEY opened = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened,
                    nullptr);
    RegSetValueExW(opened, Widen(name).c_str(), 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(opened);
  }
};

StoredSettings::StoredSettings(const std::string& program) : impl_(std::make_unique<Impl>()) {
  impl_->key = Widen(DeriveSettingsKey(program));
  // Clears what an earlier run with the same program name may have left, so the test starts
  // without values.
  RegDeleteTreeW(HKEY_CURRENT_USER, impl_->key.c_str());
}

StoredSettings::~StoredSettings() {
  impl_->store.Close();
  RegDeleteTreeW(HKEY_CURRENT_USER, impl_->key.c_str());
}

void StoredSettings::PutText(const std::string& name, const std::string& text) {
  const std::wstring wide = Widen(text);
  // The registry counts bytes and includes the terminating null: "abc" is stored as (3 + 1) * 2 =
  // 8 bytes.
  impl_->Put(name, REG_SZ, wide.c_str(), static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
}

void StoredSettings::PutNumber(const std::string& name, std::int32_t number) {
  // The cast keeps the bits, and Get casts back: -1 is stored as 4294967295 and read as -1.
  const auto value = static_cast<DWORD>(number);
  impl_->Put(name, REG_DWORD, &value, sizeof value);
}

std::string StoredSettings::Get(const std::string& name) const {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, impl_->key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) {
    return "absent";
  }
  const std::wstring value = Widen(name);
  DWORD type = 0, size = 0;
  std::string result = "absent";
  // This first query fetches the type and size alone; the value is then read into a buffer that
  // suits its type.
  if (RegQueryValueExW(opened, value.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
    // One zeroed character more than the data needs keeps the text terminated even if it was
    // stored without a null. The resize below then cuts it at the first null.
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    DWORD number = 0;
    DWORD bytes = size;
    if (type == REG_SZ) {
      RegQueryValueExW(opened, value.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()),
                       &bytes);
      text.resize(wcsnlen(text.c_str(), text.size()));
      result = "text:" + Narrow(text);
    } else if (type == REG_DWORD) {
      bytes = sizeof number;
      RegQueryValueExW(opened, value.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&number),
                       &bytes);
      result = "number:" + std::to_string(static_cast<std::int32_t>(number));
    } else {
      result = "other";
    }
  }
  RegCloseKey(opened);
  return result;
}

#else

struct StoredSettings::Impl {
  // Must stay ahead of the store, which is built from its path. Destruction runs the other way, so
  // the store goes before the folder is removed.
  TempDir dir;
  JsonSettingsStore store{dir.Path()};
  std::filesystem::path file;

  nlohmann::json Values() const {
    // A missing file reads as empty text, which parse would reject, so it counts as an object
    // without values.
    const std::string text = TempDir::Read(file);
    return text.empty() ? nlohmann::json::object() : nlohmann::json::parse(text);
  }
  void Put(const std::string& name, nlohmann::json value) {
    // The whole file is rewritten, so the existing values are read first and kept.
    nlohmann::json values = Values();
    values[name] = std::move(value);
    TempDir::Write(file, values.dump(2));
  }
};

StoredSettings::StoredSettings(const std::string& program) : impl_(std::make_unique<Impl>()) {
  impl_->file = impl_->store.FileFor(DeriveSettingsKey(program));
}

StoredSettings::~StoredSettings() = default;

void StoredSettings::PutText(const std::string& name, const std::string& text) {
  impl_->Put(name, text);
}

void StoredSettings::PutNumber(const std::string& name, std::int32_t number) {
  impl_->Put(name, number);
}

std::string StoredSettings::Get(const std::string& name) const {
  const nlohmann::json values = impl_->Values();
  const auto found = values.find(name);
  if (found == values.end()) return "absent";
  if (found->is_string()) return "text:" + found->get<std::string>();
  // Holds for whole numbers, signed or not; fractions, booleans, arrays and objects end up as
  // "other".
  if (found->is_number_integer()) return "number:" + std::to_string(found->get<std::int64_t>());
  return "other";
}

#endif

SettingsStore& StoredSettings::Store() { return impl_->store; }

int ProcessId() {
#ifdef _WIN32
  return static_cast<int>(GetCurrentProcessId());
#else
  return static_cast<int>(getpid());
#endif
}

}  // namespace zvk::test
