/*
 * Encrypts secrets with CryptProtectData and keeps them as REG_BINARY values under
 * HKEY_CURRENT_USER. The value type is the marker that the methods share: Store writes binary,
 * while Lookup and Clear pass over any other type, so a plain-text value of the same name is
 * neither returned nor deleted here.
 */
#include "settings/DpapiSecretStore.h"

// dpapi.h needs windows.h before it.
// clang-format off
#include <windows.h>
#include <dpapi.h>
// clang-format on

#include <memory>
#include <vector>

#include "platform/WindowsText.h"

namespace zvk {
namespace {

// unique_ptr does not call its deleter for null, so RegCloseKey only gets a key that was opened.
struct KeyCloser {
  void operator()(HKEY key) const { RegCloseKey(key); }
};
using OpenKey = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

// Null means just one thing: the key does not exist and was not to be created. Other failures
// throw, so a denied access is not taken for "nothing saved".
OpenKey Open(const std::string& key, REGSAM access, bool create) {
  HKEY opened = nullptr;
  const std::wstring path = Widen(key);
  const LSTATUS status = create
                             ? RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0,
                                               access, nullptr, &opened, nullptr)
                             : RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, access, &opened);
  if (status == ERROR_FILE_NOT_FOUND && !create) return nullptr;
  if (status != ERROR_SUCCESS) {
    throw SecretStoreError("The registry key " + key + " cannot be opened.");
  }
  return OpenKey(opened);
}

}  // namespace

std::optional<std::string> DpapiSecretStore::Lookup(const std::string& key,
                                                    const std::string& name) {
  const OpenKey opened = Open(key, KEY_READ, false);
  if (!opened) return std::nullopt;
  const std::wstring value = Widen(name);
  DWORD type = 0, size = 0;
  // Without a buffer this call gives only the type and the size, which the second call needs.
  if (RegQueryValueExW(opened.get(), value.c_str(), nullptr, &type, nullptr, &size) !=
          ERROR_SUCCESS ||
      type != REG_BINARY) {
    return std::nullopt;  // none kept, or one in the clear, which the settings read
  }
  std::vector<BYTE> bytes(size);
  RegQueryValueExW(opened.get(), value.c_str(), nullptr, &type, bytes.data(), &size);
  DATA_BLOB in{size, bytes.data()};
  DATA_BLOB out{};
  // The flag makes Windows fail instead of showing a prompt.
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out)) {
    throw SecretUnreadable(
        "The saved password cannot be decrypted: it was saved by another Windows user or on "
        "another computer. Type it again.");
  }
  std::string secret(reinterpret_cast<const char*>(out.pbData), out.cbData);
  // Windows allocated this buffer with the decrypted text, so it is wiped before LocalFree gives
  // it back. The returned string is the caller's to protect.
  SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return secret;
}

void DpapiSecretStore::Store(const std::string& key, const std::string& name,
                             const std::string& secret) {
  // DATA_BLOB wants a writable pointer, hence the copy. It is wiped before the result is examined,
  // so a failed encryption does not leave it behind. Encrypting comes before opening, so such a
  // failure creates no registry key either.
  std::string copy = secret;
  DATA_BLOB in{static_cast<DWORD>(copy.size()), reinterpret_cast<BYTE*>(copy.data())};
  DATA_BLOB out{};
  const BOOL protectedOk = CryptProtectData(&in, L"ZVK Switcher password", nullptr, nullptr,
                                            nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
  SecureZeroMemory(copy.data(), copy.size());
  if (!protectedOk) throw SecretStoreError("The password cannot be protected by Windows.");
  const OpenKey opened = Open(key, KEY_ALL_ACCESS, true);
  const LSTATUS status =
      RegSetValueExW(opened.get(), Widen(name).c_str(), 0, REG_BINARY, out.pbData, out.cbData);
  LocalFree(out.pbData);
  if (status != ERROR_SUCCESS) throw SecretStoreError("The password cannot be stored.");
}

// A missing key or value is no error.
void DpapiSecretStore::Clear(const std::string& key, const std::string& name) {
  const OpenKey opened = Open(key, KEY_ALL_ACCESS, false);
  if (!opened) return;
  const std::wstring value = Widen(name);
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(opened.get(), value.c_str(), nullptr, &type, nullptr, &size) ==
          ERROR_SUCCESS &&
      type == REG_BINARY) {
    RegDeleteValueW(opened.get(), value.c_str());
  }
}

}  // namespace zvk
