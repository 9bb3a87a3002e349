#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace zvk {

/// A failed read or write of a stored value; what() is the sentence the user reads.
class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A value stored with another type than the one asked for, or in a form its field cannot hold.
class SettingsTypeError : public SettingsError {
 public:
  explicit SettingsTypeError(const std::string& name)
      : SettingsError("Invalid data type for '" + name + "'") {}
};

/// The per-user store of named values under a settings key. Abstract so that a Windows registry
/// backend can stand beside the file one, and tests can make writes fail.
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;

  /// Opens the key, creating it when missing; false when it cannot be opened. Throws
  /// SettingsError when what is stored there cannot be read at all.
  virtual bool Open(const std::string& key) = 0;
  /// An absent value reads as empty text; a value of another type throws "Invalid data type
  /// for 'NAME'".
  virtual std::string ReadText(const std::string& name) = 0;
  /// An absent value throws "Failed to get data for 'NAME'", another type "Invalid data type
  /// for 'NAME'".
  virtual std::int32_t ReadInteger(const std::string& name) = 0;
  /// Writes and removals take effect at the next Commit(), all together; a store that cannot
  /// take them throws "Failed to set data for 'NAME'", here or there.
  virtual void WriteText(const std::string& name, const std::string& value) = 0;
  virtual void WriteInteger(const std::string& name, std::int32_t value) = 0;
  /// Removes a text value (the password an earlier version kept in the clear); a value of
  /// another type under that name stays.
  virtual void RemoveText(const std::string& name) = 0;
  /// Makes the writes since Open() take effect in one step: afterwards the store holds all of
  /// them or, on failure, none. Throws "Failed to set data for 'NAME'", NAME the first written.
  virtual void Commit() = 0;
  /// Ends the access; writes not committed are dropped.
  virtual void Close() = 0;
};

/// The secret store failed, or (NoSecretService) is not there; the message says which and why.
class SecretStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// No secret service answers at all (none runs on this desktop, or there is no session bus):
/// a password has nowhere to go.
class NoSecretService : public SecretStoreError {
 public:
  using SecretStoreError::SecretStoreError;
};

/// A secret is kept but cannot be read here (protected for another user or computer).
class SecretUnreadable : public SecretStoreError {
 public:
  using SecretStoreError::SecretStoreError;
};

/// The desktop's per-user secret store, for the saved password. Abstract for the same reasons.
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  /// The secret stored under the key and name; nullopt when none is. Throws SecretStoreError.
  virtual std::optional<std::string> Lookup(const std::string& key, const std::string& name) = 0;
  /// Stores or replaces the secret. Throws SecretStoreError.
  virtual void Store(const std::string& key, const std::string& name,
                     const std::string& secret) = 0;
  /// Stores as Store() does, unless the store does not answer within `limit` (it may be waiting
  /// for a person to answer a prompt): then the attempt is given up and the result is false.
  /// Throws SecretStoreError. A store that answers at once needs no more than Store().
  virtual bool StoreWithin(const std::string& key, const std::string& name,
                           const std::string& secret, std::chrono::milliseconds limit) {
    (void)limit;
    Store(key, name, secret);
    return true;
  }
  /// Forgets the secret, if any. Throws SecretStoreError.
  virtual void Clear(const std::string& key, const std::string& name) = 0;
};

}  // namespace zvk
