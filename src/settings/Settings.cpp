// What the window keeps between runs: loaded once at start-up, saved once on closing.
#include "app/Main.h"

namespace zvk {
namespace {

constexpr const char* kUser = "User";
constexpr const char* kUrl = "URL";
constexpr const char* kPort = "Port";
constexpr const char* kInvertState = "InvertState";
constexpr const char* kPassword = "Pass";
// How long a close waits for the secret service to take the password.
constexpr std::chrono::seconds kSecretStoreLimit{3};

struct ScriptRow {
  Control TForm1::*description;
  Control TForm1::*line;
  const char* descriptionName;
  const char* lineName;
  const char* defaultDescription;
  const char* defaultLine;
};

constexpr ScriptRow kScriptRows[] = {
    {&TForm1::EdtScriptDesc1, &TForm1::EdtScriptLine1, "Script 1 Description", "Script 1 Line",
     "Script 1", "002"},
    {&TForm1::EdtScriptDesc2, &TForm1::EdtScriptLine2, "Script 2 Description", "Script 2 Line",
     "Script 2", "010"},
    {&TForm1::EdtScriptDesc3, &TForm1::EdtScriptLine3, "Script 3 Description", "Script 3 Line",
     "Script 3", "015"},
};

// The text values with the field each fills, in the order both routines handle them; the
// invert tick and the password come between the port and the scripts.
struct TextValue {
  const char* name;
  Control TForm1::*field;
};

constexpr TextValue kConnectionTexts[] = {
    {kUser, &TForm1::EdtUser}, {kUrl, &TForm1::EdtURL}, {kPort, &TForm1::EdtPort}};

std::vector<TextValue> ScriptTexts() {
  std::vector<TextValue> texts;
  for (const ScriptRow& row : kScriptRows) texts.push_back({row.descriptionName, row.description});
  for (const ScriptRow& row : kScriptRows) texts.push_back({row.lineName, row.line});
  return texts;
}

}  // namespace

void TForm1::LoadSettings() {
  if (settings_ == nullptr) return;
  // A failure is shown only once loading is over: its dialog handles events, and a close in
  // between must not find the settings half loaded.
  std::string failure;
  try {
    if (settings_->Open(SettingsKey)) {
      for (const TextValue& value : kConnectionTexts) {
        LoadText(value.name, this->*value.field);
        if (value.field == &TForm1::EdtUser && EdtUser.Text().empty()) EdtUser.SetText("admin");
      }
      // The password is still empty here, so the invert handler starts no status read. A tick
      // stored in another form, or none, leaves the box unticked without a word; the value stays
      // as the user typed it unless the tick changes.
      try {
        CbxInvertState.SetChecked(settings_->ReadInteger(kInvertState) != 0);
        valuesRead_.insert(kInvertState);
      } catch (const SettingsTypeError&) {
        CbxInvertState.SetChecked(false);
      } catch (const SettingsError&) {
        CbxInvertState.SetChecked(false);  // absent
        valuesRead_.insert(kInvertState);
      }
      if (const std::string password = ReadPassword(); valuesRead_.contains(kPassword)) {
        EdtPassword.SetText(password);
        IdHTTP.Settings().password = EdtPassword.Text();
      }
      for (const TextValue& value : ScriptTexts()) LoadText(value.name, this->*value.field);
      for (const ScriptRow& row : kScriptRows) {
        Control& description = this->*row.description;
        if (description.Text().empty()) description.SetText(row.defaultDescription);
      }
      for (const ScriptRow& row : kScriptRows) {
        Control& line = this->*row.line;
        if (line.Text().size() < 3) line.SetText(row.defaultLine);
      }
    }
  } catch (const SettingsError& e) {
    failure = e.what();
  }
  settings_->Close();
  for (const char* name : {kUser, kUrl, kPort, kInvertState, kPassword}) {
    valuesAfterLoad_[name] = StoredForm(name);
  }
  for (const TextValue& value : ScriptTexts())
    valuesAfterLoad_[value.name] = StoredForm(value.name);
  settingsLoaded_ = true;
  if (!failure.empty()) ui_.ErrorDialog(failure + " - Load Settings");
}

// A stored text that its field cannot hold (letters in the port, four digits in a line field)
// is a value of the wrong type: loading stops there, and the value stays as the user typed it.
void TForm1::LoadText(const std::string& name, Control& field) {
  const std::string text = settings_->ReadText(name);
  if (!field.Accepts(text)) throw SettingsTypeError(name);
  field.SetText(text);
  valuesRead_.insert(name);
}

// All or nothing: a value that cannot be written (the password included) leaves the store as it
// was before this save.
void TForm1::SaveSettings() {
  ShowStatus("Saving Settings");
  if (settings_ == nullptr || !settingsLoaded_) return;
  std::optional<SecretBefore> passwordBefore;
  try {
    if (!settings_->Open(SettingsKey)) return;
    for (const TextValue& value : kConnectionTexts) {
      if (ShouldSave(value.name)) settings_->WriteText(value.name, (this->*value.field).Text());
    }
    if (ShouldSave(kInvertState)) {
      settings_->WriteInteger(kInvertState, CbxInvertState.Checked() ? 1 : 0);
    }
    if (ShouldSave(kPassword)) passwordBefore = SavePassword();
    for (const TextValue& value : ScriptTexts()) {
      if (ShouldSave(value.name)) settings_->WriteText(value.name, (this->*value.field).Text());
    }
    settings_->Commit();
  } catch (const SettingsError& e) {
    if (passwordBefore) PutPasswordBack(*passwordBefore);
    ui_.ErrorDialog(std::string(e.what()) + " - Save Settings");
  }
  settings_->Close();
}

// A value is written when loading read it or when it no longer looks as loading left it; any
// other value is left in the store as it is.
bool TForm1::ShouldSave(const std::string& valueName) {
  return valuesRead_.contains(valueName) || StoredForm(valueName) != valuesAfterLoad_[valueName];
}

std::string TForm1::StoredForm(const std::string& valueName) {
  if (valueName == kInvertState) return CbxInvertState.Checked() ? "1" : "0";
  if (valueName == kPassword) return EdtPassword.Text();
  for (const TextValue& value : kConnectionTexts) {
    if (valueName == value.name) return (this->*value.field).Text();
  }
  for (const TextValue& value : ScriptTexts()) {
    if (valueName == value.name) return (this->*value.field).Text();
  }
  return "";
}

// A password found in the settings file, from before the secret store kept it, still counts.
// Counts as read unless the secret store could not be asked.
std::string TForm1::ReadPassword() {
  const std::string inFile = settings_->ReadText(kPassword);
  if (!inFile.empty() || secrets_ == nullptr) {
    valuesRead_.insert(kPassword);
    return inFile;
  }
  try {
    std::string stored = secrets_->Lookup(SettingsKey, kPassword).value_or("");
    valuesRead_.insert(kPassword);
    return stored;
  } catch (const SecretUnreadable& e) {
    StatusBar.SetText(e.what());  // counts as no password; a new one typed replaces it
    return "";
  } catch (const SecretStoreError&) {
    WarnPasswordNotKept();
    return "";
  }
}

// The password goes to the secret store only, never into the settings file; one left in the
// file by an earlier version is removed with this save. A store that fails to take it fails the
// save. Where no secret service runs at all the password has nowhere to go: the rest is saved,
// an old plain password stays as the only copy, and the user is told. Returns what the store
// held before, for a save that fails later; nullopt when the store was not changed.
std::optional<TForm1::SecretBefore> TForm1::SavePassword() {
  const auto failed = [] {
    return SettingsError("Failed to set data for '" + std::string(kPassword) + "'");
  };
  if (secrets_ == nullptr) {
    WarnPasswordNotKept();
    return std::nullopt;
  }
  SecretBefore before;
  try {
    before.readable = true;
    try {
      before.secret = secrets_->Lookup(SettingsKey, kPassword);
    } catch (const SecretUnreadable&) {
      before.readable = false;  // another user's: it cannot be put back, nor needs to be
    }
    if (EdtPassword.Text().empty()) {
      secrets_->Clear(SettingsKey, kPassword);
    } else if (!secrets_->StoreWithin(SettingsKey, kPassword, EdtPassword.Text(),
                                      kSecretStoreLimit)) {
      throw failed();  // a prompt nobody answers must not hold the close
    }
  } catch (const NoSecretService&) {
    WarnPasswordNotKept();
    return std::nullopt;
  } catch (const SecretStoreError&) {
    throw failed();
  }
  settings_->RemoveText(kPassword);
  return before;
}

// A save that failed after the password went to the secret store puts the earlier one back.
void TForm1::PutPasswordBack(const SecretBefore& before) {
  if (!before.readable) return;
  try {
    if (before.secret) {
      secrets_->Store(SettingsKey, kPassword, *before.secret);
    } else {
      secrets_->Clear(SettingsKey, kPassword);
    }
  } catch (const SecretStoreError&) {
    // the save's own failure is what the user is told
  }
}

// Shown without handling events: this can happen while the settings load.
void TForm1::WarnPasswordNotKept() {
  if (passwordWarningShown_) return;
  passwordWarningShown_ = true;
  StatusBar.SetText("The password is not saved: no secret service answers.");
}

}  // namespace zvk
