#pragma once

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/Control.h"
#include "app/Ui.h"
#include "audit/Audit.h"
#include "defaults/DefaultForms.h"
#include "link/HttpClient.h"
#include "settings/SavedController.h"
#include "settings/SettingsStore.h"

namespace zvk {

/// The width every cycle button has once the panel has been drawn.
inline constexpr int kCycleButtonWidth = 50;

/// The program's one window as plain C++: every control, the window's state and every handler
/// and routine. It knows no toolkit; it talks to the screen through `Ui`. Routines are defined in
/// the folder of their subsystem (status/, outlets/, ...).
class TForm1 {
 public:
  /// `programPath` names the program file (its digits pick the settings key); `arguments` are
  /// the command-line arguments without the program path. Without a settings store nothing is
  /// loaded or saved (the demo); without a secret store the password is not kept.
  TForm1(Ui& ui, HttpClient& http, const std::string& programPath,
         const std::vector<std::string>& arguments, SettingsStore* settings = nullptr,
         SecretStore* secrets = nullptr);
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // Controls, declared in the window's component order.
  Control LabelIP, LabelPassword, LabelHeading, LabelPort;
  std::array<Control, 8> OutletLabels;  ///< Label1 to Label8
  std::array<Control, 8> SwitchButtons;
  Control LabelHint, LabelControllerName, LblZvkType;
  std::array<Control, 8> CycleButtons;
  Control Label10, Label11, Label9, BtnGetStatus, EdtURL, EdtPassword, EdtPort, BtnExit;
  Control BtnResetNames, BtnAllOn, BtnAllOff, BtnResetAll, StatusBar;
  Control EdtScriptDesc2, EdtScriptDesc1, EdtScriptDesc3;
  Control BtnRunScript1, BtnRunScript2, BtnRunScript3;
  Control EdtScriptLine1, EdtScriptLine2, EdtScriptLine3, EdtUser, CbxInvertState;

  Control& Label(int row) { return OutletLabels.at(static_cast<std::size_t>(row - 1)); }
  Control& SwitchButton(int row) { return SwitchButtons.at(static_cast<std::size_t>(row - 1)); }
  Control& CycleButton(int row) { return CycleButtons.at(static_cast<std::size_t>(row - 1)); }

  /// Every control in component order.
  std::vector<Control*> Components();
  /// The controls the keyboard reaches, in the order Tab takes them: the design's order, with
  /// the outlet buttons, which it leaves out, in panel order where it has a gap (after Reset
  /// All).
  std::vector<Control*> TabOrder();
  /// The control of that name; nullptr when there is none.
  Control* FindControl(const std::string& name);

  // Window state.
  int ControllerType = 0;
  bool RelayModel = false;
  const std::string SettingsKey;
  const bool AdministrativeMode;

  /// A user's click on a control, as the view reports it: runs the control's handler, refuses
  /// commands while another is under way, and shows an error no handler caught in the default
  /// error box.
  void Click(Control& control);
  /// The keyboard focus leaves a control.
  void Exit(Control& control);

  // Start-up and closing.
  void DeferredStart();
  bool HasConnectionDetails() const;
  void BtnExitClick();
  /// Runs once, however often the window is closed: stops the controller link (a request under
  /// way is abandoned, no later one is sent), closes the connection and saves the settings.
  void FormClose();

  // Command states and the connection.
  void DisableCommands();
  void ResetSession();
  void EdtURLChange();
  void CbxInvertStateClick();

  // Status read.
  void BtnGetStatusClick();
  void GetStatus();
  bool SetUpHTTP();
  void ParseStatus(const std::string& page);
  void DetectType();
  void SetCaptions(int controllerType);
  void ResetSwitchPanel();
  void UpdateCycleButtons();
  /// What a screen reader says of row N's switch button ("Outlet 3, Router, on") or cycle button.
  std::string OutletDescription(int row, bool cycle) const;
  /// What a screen reader calls the control where its caption would not say it ("Password",
  /// "Script 2 line", "Run script 1, Backup"); empty where the caption says it all.
  std::string AccessibleName(const Control& control) const;
  /// The label that names an edit field (Label9 "User" for EdtUser); nullptr where none does.
  const Control* LabelOf(const Control& field) const;
  /// Redraws the switch captions from the last reading under the invert choice now ticked
  /// (they swap), with no request and no event handled.
  void RedrawForInvertChoice();

  // Outlets.
  void SwitchButtonClick(Control& sender);
  void BtnAllOnClick();
  void BtnAllOffClick();
  void SwitchAllOn();
  void SwitchAllOff();
  void CycleButtonClick(Control& sender);

  // Scripts.
  void BtnRunScript1Click(Control& sender);
  /// Leaving the first line field: a number above 127 beeps, says so and takes the focus back.
  void EdtScriptLine1Exit(Control& sender);

  // Factory defaults.
  void BtnResetNamesClick();
  void BtnResetAllClick();
  void ResetOutletNames();
  void ResetLinks();
  void ResetPowerRecovery();
  void ResetDelay();
  void ResetAutoPing();
  void ResetUsers();
  void ResetNetwork();
  /// The base web address of the default user links.
  std::string LinkBaseAddress = kDefaultLinkBaseAddress;

  // Settings.
  /// Loads once at start-up; no window event is handled while it runs.
  void LoadSettings();
  /// Saves what loading read and what changed since: nothing before loading has finished, and a
  /// value that a stopped load did not reach stays in the store as it is.
  void SaveSettings();

  HttpClient& IdHTTP;

 private:
  void ShowStatus(const std::string& text);
  void RunResetStep(ResetStep step);
  void PostForms(ResetStep step);
  void EnableCommandsForType();
  void DrawCycleButtons();
  std::string RequestUrl(const std::string& pathAndQuery, bool narrowed) const;
  /// Runs `act`, which switches or resets, and keeps an audit record of it whether it went or
  /// not; the record is kept before the window shows the result.
  void Audited(std::vector<int> outlets, const std::string& action,
               const std::function<void()>& act);
  /// Whether the audit file (where one is named) can take the records of a command about to
  /// change the controller; a dialog says why not, and nothing is sent.
  bool AuditFileTakesRecords();
  /// Keeps one audit record; one that cannot be kept is said in a dialog.
  void KeepAuditRecord(std::vector<int> outlets, const std::string& action,
                       const std::string& outcome);
  /// The outcome of a reset for the audit trail, from the posts that failed since it began.
  std::string ResetOutcome() const;

  void LoadText(const std::string& name, Control& field);
  std::string ReadPassword();
  // What the secret store held before a save changed it: the secret, or none; not readable when
  // it could not be read (protected for another user).
  struct SecretBefore {
    std::optional<std::string> secret;
    bool readable = true;
  };
  std::optional<SecretBefore> SavePassword();
  void PutPasswordBack(const SecretBefore& before);
  void WarnPasswordNotKept();
  std::string StoredForm(const std::string& valueName);
  bool ShouldSave(const std::string& valueName);

  Ui& ui_;
  AuditTrail audit_{"zvk-switcher", ChosenAuditFile("", "")};
  SettingsStore* settings_;
  SecretStore* secrets_;
  bool closed_ = false;
  int failedPosts_ = 0;  // posts of the reset under way that got no answer
  bool passwordWarningShown_ = false;
  // What loading did: whether it has finished, the values it read, and how every value looked
  // when it finished (so a save can tell what the user changed since).
  bool settingsLoaded_ = false;
  std::set<std::string> valuesRead_;
  std::map<std::string, std::string> valuesAfterLoad_;
};

/// Whether an argument asks for the administrative mode: "-" or "/" then "ZQN" in any case.
bool HasAdministrativeSwitch(const std::vector<std::string>& arguments);

}  // namespace zvk
