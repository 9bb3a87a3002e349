/*
 * Holds the window's behaviour apart from any widget. The constructor builds the controls and
 * their hooks, Click sends a user's click to its handler, and Audited wraps a command so that its
 * success or failure is put on record. DeferredStart loads the settings and reads the status if
 * the connection details are there; FormClose ends the connection and saves. closed_ and the
 * process-wide busy count decide whether a click may still start a command, which matters because
 * ProcessEvents can let clicks in while another command runs.
 */
#include "app/Main.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "app/Hourglass.h"
#include "link/CodePage.h"
#include "link/ControllerUrl.h"

namespace zvk {
namespace {

using K = ControlKind;

constexpr int kRowSpacing = 24;

template <typename Make, std::size_t... I>
std::array<Control, 8> MakeRowsImpl(Make make, std::index_sequence<I...>) {
  return {make(static_cast<int>(I) + 1)...};
}

// The eight controls of one column of the switch panel, rows 24 pixels apart.
std::array<Control, 8> MakeRows(ControlKind kind, const std::string& prefix, Place first,
                                const std::string& text) {
  // Row 3 of a column that starts at top 107 lands at 107 + 24 * 2 = 155. An empty text stands for
  // the numbered caption, here "Switch 3", and the tag carries the row number.
  return MakeRowsImpl(
      [&](int row) {
        Place place = first;
        place.top += kRowSpacing * (row - 1);
        const std::string number = std::to_string(row);
        Control control(kind, prefix + number, place, text.empty() ? "Switch " + number : text);
        control.tag = row;
        return control;
      },
      std::make_index_sequence<8>());
}

}  // namespace

// Takes exactly four characters, so "-zqn" and "/ZQN" match in any letter case but "--zqn" does
// not.
bool HasAdministrativeSwitch(const std::vector<std::string>& arguments) {
  return std::any_of(arguments.begin(), arguments.end(), [](const std::string& argument) {
    if (argument.size() != 4 || (argument[0] != '-' && argument[0] != '/')) return false;
    std::string rest = argument.substr(1);
    // toupper is undefined for negative values, which a plain char may hold for non-ASCII bytes;
    // hence the detour through unsigned char.
    for (char& c : rest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return rest == "ZQN";
  });
}

// Places are left, top, width and height in design pixels; a view scales them through Layout.
// Cycle buttons are built 37 wide, but Layout measures their text against kCycleButtonWidth.
TForm1::TForm1(Ui& ui, HttpClient& http, const std::string& programPath,
               const std::vector<std::string>& arguments, SettingsStore* settings,
               SecretStore* secrets)
    : LabelIP(K::Label, "LabelIP", {86, 27, 84, 13}, "IP Address / URL"),
      LabelPassword(K::Label, "LabelPassword", {266, 27, 46, 13}, "Password"),
      LabelHeading(K::Label, "LabelHeading", {24, 93, 191, 13},
                   "SWITCH                       STATUS"),
      LabelPort(K::Label, "LabelPort", {222, 27, 19, 13}, "Port"),
      OutletLabels(MakeRows(K::Label, "Label", {24, 112, 41, 13}, "")),
      SwitchButtons(MakeRows(K::SpeedButton, "SwitchButton", {176, 107, 30, 22}, "?")),
      LabelHint(K::Label, "LabelHint", {12, 331, 205, 13},
                "Click on a switch status to toggle it."),
      LabelControllerName(K::Label, "LabelControllerName", {7, 74, 208, 13}, "Controller Name"),
      LblZvkType(K::Label, "LblZvkType", {88, 5, 208, 13}, "ZQN Power Controller"),
      CycleButtons(MakeRows(K::SpeedButton, "CycleButton", {220, 107, 37, 22}, "Cycle")),
      Label10(K::Label, "Label10", {90, 355, 53, 13}, "Description"),
      Label11(K::Label, "Label11", {241, 355, 30, 13}, "Line #"),
      Label9(K::Label, "Label9", {8, 27, 22, 13}, "User"),
      BtnGetStatus(K::Button, "BtnGetStatus", {295, 381, 75, 25}, "&Get Status"),
      EdtURL(K::Edit, "EdtURL", {86, 40, 130, 21}, "192.168.1.101"),
      EdtPassword(K::Edit, "EdtPassword", {264, 40, 108, 21}, ""),
      EdtPort(K::Edit, "EdtPort", {220, 40, 41, 21}, "80"),
      BtnExit(K::Button, "BtnExit", {295, 412, 75, 25}, "E&xit"),
      BtnResetNames(K::Button, "BtnResetNames", {295, 213, 75, 25}, "Reset Names"),
      BtnAllOn(K::Button, "BtnAllOn", {26, 307, 80, 18}, "Switch All On"),
      BtnAllOff(K::Button, "BtnAllOff", {138, 307, 80, 18}, "Switch All Off"),
      BtnResetAll(K::Button, "BtnResetAll", {295, 244, 75, 25}, "Reset All"),
      StatusBar(K::StatusBar, "StatusBar", {0, 443, 384, 19}, ""),
      EdtScriptDesc2(K::Edit, "EdtScriptDesc2", {90, 392, 145, 21}, "Script 2"),
      EdtScriptDesc1(K::Edit, "EdtScriptDesc1", {90, 368, 145, 21}, "Script 1"),
      EdtScriptDesc3(K::Edit, "EdtScriptDesc3", {90, 415, 145, 21}, "Script 3"),
      BtnRunScript1(K::Button, "BtnRunScript1", {8, 368, 75, 20}, "Run Script"),
      BtnRunScript2(K::Button, "BtnRunScript2", {9, 392, 75, 20}, "Run Script"),
      BtnRunScript3(K::Button, "BtnRunScript3", {9, 415, 75, 20}, "Run Script"),
      EdtScriptLine1(K::MaskedEdit, "EdtScriptLine1", {241, 368, 30, 21}, "002"),
      EdtScriptLine2(K::MaskedEdit, "EdtScriptLine2", {241, 392, 30, 21}, "010"),
      EdtScriptLine3(K::MaskedEdit, "EdtScriptLine3", {241, 415, 30, 21}, "015"),
      EdtUser(K::Edit, "EdtUser", {8, 40, 72, 21}, "UserName"),
      CbxInvertState(K::CheckBox, "CbxInvertState", {279, 107, 97, 17}, "Invert On-Off"),
      SettingsKey(DeriveSettingsKey(programPath)),
      AdministrativeMode(HasAdministrativeSwitch(arguments)),
      IdHTTP(http),
      ui_(ui),
      settings_(settings),
      secrets_(secrets) {
  // Numbers 10 and 11 are left out: that is where TabOrder puts the switch and cycle buttons,
  // which keep -1 like every other control not listed here.
  const std::pair<Control*, int> tabs[] = {
      {&EdtUser, 0},         {&EdtURL, 1},          {&EdtPort, 2},         {&EdtPassword, 3},
      {&BtnGetStatus, 4},    {&BtnExit, 5},         {&BtnResetNames, 6},   {&BtnAllOn, 7},
      {&BtnAllOff, 8},       {&BtnResetAll, 9},     {&BtnRunScript1, 12},  {&EdtScriptDesc1, 13},
      {&EdtScriptLine1, 14}, {&BtnRunScript2, 15},  {&EdtScriptDesc2, 16}, {&EdtScriptLine2, 17},
      {&BtnRunScript3, 18},  {&EdtScriptDesc3, 19}, {&EdtScriptLine3, 20}, {&CbxInvertState, 21}};
  for (const auto& [control, tab] : tabs) control->tabOrder = tab;

  EdtURL.hint = "Enter the IP address of the ZVKR";
  EdtPort.hint = "Enter the port";
  EdtPort.digitsOnly = true;
  EdtPassword.hint = "Password of the ZVKR";
  BtnAllOn.hint = "Switch all outlets on";
  BtnAllOff.hint = "Switch all outlets off";
  BtnResetNames.hint = "Reset Outlet Names to default";
  BtnResetAll.hint = "Reset all settings to default";
  BtnGetStatus.hint = "Get the status of the ZVK";
  for (Control& button : SwitchButtons) button.hint = "Toggle the status of this switch";
  for (Control& button : CycleButtons) button.SetVisible(false);

  // Labels fit their text, except the two centred headings, which keep their width.
  for (Control* control : Components()) control->autoSize = control->Kind() == K::Label;
  LblZvkType.autoSize = false;
  LabelControllerName.autoSize = false;
  LblZvkType.centred = true;
  LblZvkType.SetBold(true);
  LblZvkType.SetFontColor(Color::Blue);
  LabelControllerName.centred = true;
  LabelControllerName.SetBold(true);
  LabelHeading.SetBold(true);
  LabelHeading.underlined = true;
  LabelHint.centred = true;
  LabelHint.SetBold(true);

  // The window's own start-up steps.
  ControllerType = 0;
  CbxInvertState.SetVisible(false);
  BtnResetNames.SetVisible(AdministrativeMode);
  BtnResetAll.SetVisible(AdministrativeMode);

  // A real change in any of the four connection fields drops the session. The hooks capture this,
  // so the form must stay at its address once built.
  for (Control* field : {&EdtURL, &EdtPassword, &EdtPort, &EdtUser}) {
    field->onChange = [this] { EdtURLChange(); };
  }
  CbxInvertState.onChange = [this] { CbxInvertStateClick(); };
}

// FindControl, TabOrder and the autoSize step in the constructor all work from this list, so a
// control left out of it cannot be found by name or reached with the keyboard. The pointers are
// valid only as long as the form.
std::vector<Control*> TForm1::Components() {
  std::vector<Control*> all = {&LabelIP, &LabelPassword, &LabelHeading, &LabelPort};
  for (Control& c : OutletLabels) all.push_back(&c);
  for (Control& c : SwitchButtons) all.push_back(&c);
  all.insert(all.end(), {&LabelHint, &LabelControllerName, &LblZvkType});
  for (Control& c : CycleButtons) all.push_back(&c);
  all.insert(all.end(),
             {&Label10,        &Label11,        &Label9,        &BtnGetStatus,   &EdtURL,
              &EdtPassword,    &EdtPort,        &BtnExit,       &BtnResetNames,  &BtnAllOn,
              &BtnAllOff,      &BtnResetAll,    &StatusBar,     &EdtScriptDesc2, &EdtScriptDesc1,
              &EdtScriptDesc3, &BtnRunScript1,  &BtnRunScript2, &BtnRunScript3,  &EdtScriptLine1,
              &EdtScriptLine2, &EdtScriptLine3, &EdtUser,       &CbxInvertState});
  return all;
}

// Sorts the numbered controls, then slips the panel in ahead of the first script button, row by
// row: switch 1, cycle 1, switch 2 and so on. Hidden controls are included, so the caller has to
// pass over them.
std::vector<Control*> TForm1::TabOrder() {
  std::vector<Control*> ordered;
  for (Control* control : Components()) {
    if (control->tabOrder >= 0) ordered.push_back(control);
  }
  std::sort(ordered.begin(), ordered.end(),
            [](const Control* a, const Control* b) { return a->tabOrder < b->tabOrder; });
  // The panel goes into a vector of its own because gap points into ordered and would not survive
  // an earlier insertion there.
  const auto gap = std::find(ordered.begin(), ordered.end(), &BtnRunScript1);
  std::vector<Control*> panel;
  for (int row = 1; row <= 8; ++row) {
    panel.push_back(&SwitchButton(row));
    panel.push_back(&CycleButton(row));
  }
  ordered.insert(gap, panel.begin(), panel.end());
  return ordered;
}

Control* TForm1::FindControl(const std::string& name) {
  for (Control* control : Components()) {
    if (control->Name() == name) return control;
  }
  return nullptr;
}

// Tries the field's label first, then the script rows, the outlet panel and the status bar. With
// the default texts the second script button reads "Run script 2, Script 2". Controls that match
// none of these, such as plain buttons, give an empty string.
std::string TForm1::AccessibleName(const Control& control) const {
  if (const Control* label = LabelOf(control)) return label->Text();
  const std::pair<const Control*, const Control*> scripts[] = {{&EdtScriptDesc1, &EdtScriptLine1},
                                                               {&EdtScriptDesc2, &EdtScriptLine2},
                                                               {&EdtScriptDesc3, &EdtScriptLine3}};
  const Control* runButtons[] = {&BtnRunScript1, &BtnRunScript2, &BtnRunScript3};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string row = "Script " + std::to_string(i + 1);
    if (&control == scripts[i].first) return row + " description";
    if (&control == scripts[i].second) return row + " line";
    if (&control == runButtons[i])
      return "Run script " + std::to_string(i + 1) + ", " + scripts[i].first->Text();
  }
  for (int row = 1; row <= 8; ++row) {
    if (&control == &SwitchButtons.at(static_cast<std::size_t>(row - 1))) {
      return OutletDescription(row, false);
    }
    if (&control == &CycleButtons.at(static_cast<std::size_t>(row - 1))) {
      return OutletDescription(row, true);
    }
  }
  if (&control == &StatusBar) return StatusBar.Text();
  return "";
}

const Control* TForm1::LabelOf(const Control& field) const {
  if (&field == &EdtUser) return &Label9;
  if (&field == &EdtURL) return &LabelIP;
  if (&field == &EdtPort) return &LabelPort;
  if (&field == &EdtPassword) return &LabelPassword;
  return nullptr;
}

void TForm1::Click(Control& control) {
  // The view's widget may lag behind the state, so the control itself decides whether it can be
  // clicked.
  if (!control.Enabled() || !control.Visible() || closed_) return;
  try {
    // Exit is tested before the busy check, so the user can leave while a command is still
    // running.
    if (&control == &BtnExit) {
      BtnExitClick();
    } else if (BusyCursorShowing()) {
      // Another command is under way; no two user commands share the connection.
    } else if (&control == &BtnGetStatus) {
      BtnGetStatusClick();
    } else if (&control == &CbxInvertState) {
      // The handler is not called here: SetChecked runs onChange, which leads to
      // CbxInvertStateClick.
      CbxInvertState.SetChecked(!CbxInvertState.Checked());
    } else if (control.Name().starts_with("SwitchButton")) {
      SwitchButtonClick(control);
    } else if (control.Name().starts_with("CycleButton")) {
      CycleButtonClick(control);
    } else if (&control == &BtnAllOn) {
      BtnAllOnClick();
    } else if (&control == &BtnAllOff) {
      BtnAllOffClick();
    } else if (&control == &BtnResetNames) {
      BtnResetNamesClick();
    } else if (&control == &BtnResetAll) {
      BtnResetAllClick();
    } else if (control.Name().starts_with("BtnRunScript")) {
      // The three script buttons share one handler, which gets the clicked control to tell them
      // apart.
      BtnRunScript1Click(control);
    }
  } catch (const std::exception& e) {
    // The last stop for whatever a handler throws, including the failures that Audited passes on
    // after recording them.
    ui_.DefaultErrorBox(e.what());
  }
}

void TForm1::Exit(Control& control) {
  if (&control == &EdtScriptLine1) EdtScriptLine1Exit(control);
}

// Pending events go first, so the window can be drawn before the slower steps. The settings must
// be loaded before the connection details are judged, and the commands start out disabled.
void TForm1::DeferredStart() {
  ui_.ProcessEvents();
  LoadSettings();
  DisableCommands();
  if (HasConnectionDetails()) GetStatus();
}

bool TForm1::HasConnectionDetails() const {
  return Utf8Length(EdtURL.Text()) > 10 && !EdtPassword.Text().empty();
}

void TForm1::BtnExitClick() { ui_.Close(); }

void TForm1::FormClose() {
  if (closed_) return;
  // Set before the connection is stopped, so a second call returns at once and clicks that still
  // arrive are ignored.
  closed_ = true;
  IdHTTP.Stop();
  IdHTTP.Disconnect();
  SaveSettings();
}

void TForm1::DisableCommands() {
  for (Control* button : {&BtnResetAll, &BtnResetNames, &BtnAllOn, &BtnAllOff}) {
    button->SetEnabled(false);
  }
}

// Both the connection and the credentials belong to the old address and user, so neither may be
// carried over to the new ones.
void TForm1::ResetSession() {
  IdHTTP.Disconnect();
  IdHTTP.DiscardAuthentication();
}

void TForm1::EdtURLChange() { ResetSession(); }

// The panel follows the new choice at once, also where no status read follows.
void TForm1::CbxInvertStateClick() {
  RedrawForInvertChoice();
  if (HasConnectionDetails()) GetStatus();
}

// Commands run on the window's own thread, so the new text would not be drawn without
// ProcessEvents. Other events are handled there too, so a caller must expect that the window may
// have been closed when this returns.
void TForm1::ShowStatus(const std::string& text) {
  StatusBar.SetText(text);
  ui_.ProcessEvents();
}

// The address and port are read from the fields on each call, so a request follows whatever they
// hold at that moment.
std::string TForm1::RequestUrl(const std::string& pathAndQuery, bool narrowed) const {
  return RequestAddress(EdtURL.Text(), EdtPort.Text(), pathAndQuery, narrowed);
}

// An audit file that cannot take the record refuses the command before anything is sent.
void TForm1::Audited(std::vector<int> outlets, const std::string& action,
                     const std::function<void()>& act) {
  // Outside the try block: if this throws, act has not run and there is no failed command to
  // record.
  audit_.Open();
  try {
    act();
  } catch (const std::exception& e) {
    try {
      AuditRecord record;
      record.controller = RequestUrl("", false);
      record.outlets = std::move(outlets);
      record.action = action;
      record.outcome = std::string("failed: ") + e.what();
      // Recorded directly rather than through KeepAuditRecord, which would open a dialog about the
      // audit file ahead of the real error.
      audit_.Record(record);
    } catch (const AuditError&) {
      // the failure itself is what the user must see now
    }
    // The inner handler has ended by now, so this rethrows the command's own exception and not an
    // AuditError.
    throw;
  }
  // Also outside the try block, so trouble while recording a success cannot be logged as a failed
  // command.
  KeepAuditRecord(std::move(outlets), action, "ok");
}

// An AuditError ends here in a dialog and is not thrown on, because the command has already been
// carried out and must not look as if it had failed. After "ok" the message therefore says first
// what was done; after any other outcome it gives only the audit error.
void TForm1::KeepAuditRecord(std::vector<int> outlets, const std::string& action,
                             const std::string& outcome) {
  AuditRecord record;
  record.controller = RequestUrl("", false);
  record.outlets = std::move(outlets);
  record.action = action;
  record.outcome = outcome;
  try {
    audit_.Record(record);
  } catch (const AuditError& e) {
    ui_.ErrorDialog(outcome == "ok"
                        ? WhatWasDone(record) + ", but its audit record is missing: " + e.what()
                        : e.what());
  }
}

// Unlike Audited, which throws, this shows the error itself, so a caller that gets false can
// simply stop without a second message.
bool TForm1::AuditFileTakesRecords() {
  try {
    audit_.Open();
    return true;
  } catch (const AuditError& e) {
    ui_.ErrorDialog(e.what());
    return false;
  }
}

}  // namespace zvk
