// What the window keeps between runs: loaded once at start-up, saved once on closing.
#include "app/Main.h"

namespace zvk {
namespace {

constexpr const char* kPassword = "Pass";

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

}  // namespace

void TForm1::LoadSettings() {
  if (settings_ == nullptr) return;
  try {
    if (!settings_->Open(SettingsKey)) return;
    EdtUser.SetText(settings_->ReadText("User"));
    if (EdtUser.Text().empty()) EdtUser.SetText("admin");
    EdtURL.SetText(settings_->ReadText("URL"));
    EdtPort.SetText(settings_->ReadText("Port"));
    try {
      // The password is still empty here, so the invert handler starts no status read.
      CbxInvertState.SetChecked(settings_->ReadInteger("InvertState") != 0);
    } catch (const SettingsError&) {
      CbxInvertState.SetChecked(false);
    }
    EdtPassword.SetText(ReadPassword());
    IdHTTP.Settings().password = EdtPassword.Text();
    for (const ScriptRow& row : kScriptRows) {
      (this->*row.description).SetText(settings_->ReadText(row.descriptionName));
    }
    for (const ScriptRow& row : kScriptRows) {
      (this->*row.line).SetText(settings_->ReadText(row.lineName));
    }
    for (const ScriptRow& row : kScriptRows) {
      Control& description = this->*row.description;
      if (description.Text().empty()) description.SetText(row.defaultDescription);
    }
    for (const ScriptRow& row : kScriptRows) {
      Control& line = this->*row.line;
      if (line.Text().size() < 3) line.SetText(row.defaultLine);
    }
  } catch (const SettingsError& e) {
    ui_.ErrorDialog(std::string(e.what()) + " - Load Settings");
  }
  settings_->Close();
}

void TForm1::SaveSettings() {
  ShowStatus("Saving Settings");
  if (settings_ == nullptr) return;
  try {
    if (!settings_->Open(SettingsKey)) return;
    settings_->WriteText("User", EdtUser.Text());
    settings_->WriteText("URL", EdtURL.Text());
    settings_->WriteText("Port", EdtPort.Text());
    settings_->WriteInteger("InvertState", CbxInvertState.Checked() ? 1 : 0);
    SavePassword();
    for (const ScriptRow& row : kScriptRows) {
      settings_->WriteText(row.descriptionName, (this->*row.description).Text());
    }
    for (const ScriptRow& row : kScriptRows) {
      settings_->WriteText(row.lineName, (this->*row.line).Text());
    }
  } catch (const SettingsError& e) {
    ui_.ErrorDialog(std::string(e.what()) + " - Save Settings");
  }
  settings_->Close();
}

// A password found in the settings file, from before the secret store kept it, still counts.
std::string TForm1::ReadPassword() {
  const std::string inFile = settings_->ReadText(kPassword);
  if (!inFile.empty() || secrets_ == nullptr) return inFile;
  try {
    return secrets_->Lookup(SettingsKey, kPassword).value_or("");
  } catch (const SecretStoreError&) {
    WarnPasswordNotKept();
    return "";
  }
}

// The password goes to the secret store only, never into the settings file; one left there by
// an earlier version is removed either way.
void TForm1::SavePassword() {
  try {
    if (secrets_ == nullptr) throw SecretStoreError("no secret store");
    if (EdtPassword.Text().empty()) {
      secrets_->Clear(SettingsKey, kPassword);
    } else {
      secrets_->Store(SettingsKey, kPassword, EdtPassword.Text());
    }
  } catch (const SecretStoreError&) {
    WarnPasswordNotKept();
  }
  settings_->Remove(kPassword);
}

void TForm1::WarnPasswordNotKept() {
  if (passwordWarningShown_) return;
  passwordWarningShown_ = true;
  ShowStatus("The password is not saved: no secret service answers.");
}

}  // namespace zvk
