#include "settings/RegistrySettingsStore.h"

#include <windows.h>

#include <vector>

#include "platform/WindowsText.h"

namespace zvk {
namespace {

std::string Quoted(const std::string& name) { return "'" + name + "'"; }

HKEY Key(void* key) { return static_cast<HKEY>(key); }

// The type and size of a value; false when it is absent.
bool Describe(HKEY key, const std::wstring& name, DWORD& type, DWORD& size) {
  return RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
}

}  // namespace

RegistrySettingsStore::~RegistrySettingsStore() { Close(); }

bool RegistrySettingsStore::Open(const std::string& key) {
  Close();
  HKEY opened = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, Widen(key).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                      &opened, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  key_ = opened;
  return true;
}

std::string RegistrySettingsStore::ReadText(const std::string& name) {
  const std::wstring wide = Widen(name);
  DWORD type = 0, size = 0;
  if (key_ == nullptr || !Describe(Key(key_), wide, type, size)) return "";
  if (type == REG_BINARY && name == kPasswordValueName) return "";  // the protected one
  if (type != REG_SZ && type != REG_EXPAND_SZ) {
    throw SettingsTypeError(name);
  }
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  DWORD bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (RegQueryValueExW(Key(key_), wide.c_str(), nullptr, &type,
                       reinterpret_cast<BYTE*>(text.data()), &bytes) != ERROR_SUCCESS) {
    throw SettingsError("Failed to get data for " + Quoted(name));
  }
  text.resize(bytes / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return Narrow(text);
}

std::int32_t RegistrySettingsStore::ReadInteger(const std::string& name) {
  const std::wstring wide = Widen(name);
  DWORD type = 0, size = 0;
  if (key_ == nullptr || !Describe(Key(key_), wide, type, size)) {
    throw SettingsError("Failed to get data for " + Quoted(name));
  }
  if (type != REG_DWORD) throw SettingsTypeError(name);
  DWORD value = 0;
  DWORD bytes = sizeof value;
  RegQueryValueExW(Key(key_), wide.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value),
                   &bytes);
  return static_cast<std::int32_t>(value);
}

void RegistrySettingsStore::WriteText(const std::string& name, const std::string& value) {
  changes_.push_back({name, value, std::nullopt});
}

void RegistrySettingsStore::WriteInteger(const std::string& name, std::int32_t value) {
  changes_.push_back({name, std::nullopt, value});
}

void RegistrySettingsStore::RemoveText(const std::string& name) {
  changes_.push_back({name, std::nullopt, std::nullopt});
}

namespace {

// A value as it was before a save: its type and bytes, or absent.
struct Earlier {
  std::wstring name;
  bool present = false;
  DWORD type = 0;
  std::vector<BYTE> bytes;
};

Earlier Remember(HKEY key, const std::wstring& name) {
  Earlier earlier;
  earlier.name = name;
  DWORD size = 0;
  if (!Describe(key, name, earlier.type, size)) return earlier;
  earlier.bytes.resize(size);
  earlier.present = RegQueryValueExW(key, name.c_str(), nullptr, &earlier.type,
                                     earlier.bytes.data(), &size) == ERROR_SUCCESS;
  earlier.bytes.resize(size);
  return earlier;
}

void Restore(HKEY key, const Earlier& earlier) {
  if (earlier.present) {
    RegSetValueExW(key, earlier.name.c_str(), 0, earlier.type, earlier.bytes.data(),
                   static_cast<DWORD>(earlier.bytes.size()));
  } else {
    RegDeleteValueW(key, earlier.name.c_str());
  }
}

LSTATUS Apply(HKEY key, const std::wstring& name, const std::optional<std::string>& text,
              const std::optional<std::int32_t>& number) {
  if (text) {
    const std::wstring wide = Widen(*text);
    return RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                          static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
  }
  if (number) {
    const DWORD value = static_cast<DWORD>(*number);
    return RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof value);
  }
  DWORD type = 0, size = 0;
  return Describe(key, name, type, size) && type == REG_SZ ? RegDeleteValueW(key, name.c_str())
                                                           : ERROR_SUCCESS;
}

}  // namespace

// The registry writes value by value and has no transaction that wine and every Windows both
// offer: a save remembers each value before it changes it, and a change that fails puts the
// ones made before it back, so a save is all or nothing. (A fresh key swapped in would also
// carry the protected password, which is another store's, and cannot be renamed in one step.)
void RegistrySettingsStore::Commit() {
  std::vector<Change> changes;
  changes.swap(changes_);
  std::vector<Earlier> made;
  for (const Change& change : changes) {
    const std::wstring name = Widen(change.name);
    LSTATUS status = ERROR_INVALID_HANDLE;
    if (key_ != nullptr) {
      made.push_back(Remember(Key(key_), name));
      status = Apply(Key(key_), name, change.text, change.number);
    }
    if (status != ERROR_SUCCESS) {
      for (auto it = made.rbegin(); it != made.rend(); ++it) Restore(Key(key_), *it);
      throw SettingsError("Failed to set data for " + Quoted(change.name));
    }
  }
}

void RegistrySettingsStore::Close() {
  changes_.clear();
  if (key_ != nullptr) RegCloseKey(Key(key_));
  key_ = nullptr;
}

}  // namespace zvk
