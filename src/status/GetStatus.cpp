// The status read: the one way the window learns what the controller is and does.
#include "app/Hourglass.h"
#include "app/Main.h"
#include "status/DetectType.h"
#include "status/ModelTable.h"
#include "status/StatusPage.h"
#include "status/StatusRead.h"

namespace zvk {

void TForm1::BtnGetStatusClick() {
  IdHTTP.Disconnect();
  ResetSwitchPanel();
  GetStatus();
}

// Every early end leaves the status line as its steps left it: the dialog or message beside it
// says what went wrong.
void TForm1::GetStatus() {
  ControllerType = 0;
  ShowStatus("Getting Switch Status");
  if (EdtPassword.Text().empty()) {
    ui_.ErrorDialog("Please enter a password.");
    ui_.Focus(EdtPassword);
    return;
  }
  TGeneral_RAII_HourGlass hourglass(ui_);
  if (!SetUpHTTP()) return;

  std::string page;
  try {
    page = IdHTTP.Get(RequestUrl("/index.htm", true));
  } catch (const HttpError& e) {
    if (const std::string refusal = StatusRefusal(e.what()); !refusal.empty()) {
      ResetSession();
      ui_.Message(refusal);
      return;
    }
    StatusBar.SetText(e.what());  // and read on with no page, which ends below
  }

  try {
    page = RemoveLineFeeds(std::move(page));
    if (page.size() < kMinimumStatusPageLength) {
      ResetSession();
      return;
    }
    ParseStatus(page);
    ControllerType = ShowsOlderOutletLinks(page) ? 1 : 0;
  } catch (const std::exception& e) {
    ResetSession();
    ui_.ErrorDialog(std::string(e.what()) + " GetStatus 1");
    return;
  }

  if (ControllerType != 1) {
    try {
      DetectType();
    } catch (const std::exception& e) {
      ResetSession();
      ui_.ErrorDialog(std::string(e.what()) + " Type Detect");
      return;
    }
  }

  IdHTTP.Disconnect();
  EnableCommandsForType();
  SetCaptions(ControllerType);
  if (RelayModel) {
    CbxInvertState.SetVisible(true);
  } else {
    CbxInvertState.SetVisible(false);
    CbxInvertState.SetChecked(false);  // may start a nested status read
  }
  ShowStatus("Ready");
}

// Where Reset All is not offered it stays as the panel reset left it: disabled.
void TForm1::EnableCommandsForType() {
  BtnResetNames.SetEnabled(WhyNotOffered(ModelCommand::ResetNames, ControllerType).empty());
  BtnAllOn.SetEnabled(BtnResetNames.Enabled());
  BtnAllOff.SetEnabled(BtnResetNames.Enabled());
  if (WhyNotOffered(ModelCommand::ResetAll, ControllerType).empty()) {
    BtnResetAll.SetEnabled(BtnResetNames.Enabled());
  }
}

void TForm1::DetectType() {
  zvk::DetectType(ControllerType, [this](std::string_view path) {
    return IdHTTP.Get(RequestUrl(std::string(path), true));
  });
}

}  // namespace zvk
