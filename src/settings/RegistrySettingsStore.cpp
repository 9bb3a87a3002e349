#include "settings/RegistrySettingsStore.h"

#include <windows.h>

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

// The registry writes value by value; the changes go in the order they were made.
void RegistrySettingsStore::Commit() {
  std::vector<Change> changes;
  changes.swap(changes_);
  for (const Change& change : changes) {
    const std::wstring name = Widen(change.name);
    LSTATUS status = ERROR_INVALID_HANDLE;
    if (key_ != nullptr && change.text) {
      const std::wstring text = Widen(*change.text);
      status = RegSetValueExW(Key(key_), name.c_str(), 0, REG_SZ,
                              reinterpret_cast<const BYTE*>(text.c_str()),
                              static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    } else if (key_ != nullptr && change.number) {
      const DWORD number = static_cast<DWORD>(*change.number);
      status = RegSetValueExW(Key(key_), name.c_str(), 0, REG_DWORD,
                              reinterpret_cast<const BYTE*>(&number), sizeof number);
    } else if (key_ != nullptr) {
      DWORD type = 0, size = 0;
      status = Describe(Key(key_), name, type, size) && type == REG_SZ
                   ? RegDeleteValueW(Key(key_), name.c_str())
                   : ERROR_SUCCESS;
    }
    if (status != ERROR_SUCCESS) {
      throw SettingsError("Failed to set data for " + Quoted(changes.front().name));
    }
  }
}

void RegistrySettingsStore::Close() {
  changes_.clear();
  if (key_ != nullptr) RegCloseKey(Key(key_));
  key_ = nullptr;
}

}  // namespace zvk
