// The status read: the one way the window learns what the controller is and does.
#include "app/Hourglass.h"
#include "app/Main.h"
#include "status/DetectType.h"
#include "status/ModelTable.h"
#include "status/StatusPage.h"
#include "status/StatusRead.h"

namespace zvk {
namespace {

constexpr const char* kReadingModel = "Reading status...";

}  // namespace

// While a read is under way the model label says so, and says it no more once the read has
// ended without naming a model: the label then has its earlier text again.
class TForm1::ReadingStatus {
 public:
  explicit ReadingStatus(TForm1& form) : form_(form), before_(form.LblZvkType.Text()) {
    if (before_ != kReadingModel) form_.LblZvkType.SetText(kReadingModel);
  }
  ~ReadingStatus() {
    if (form_.LblZvkType.Text() == kReadingModel && before_ != kReadingModel) {
      form_.LblZvkType.SetText(before_);
    }
  }
  ReadingStatus(const ReadingStatus&) = delete;
  ReadingStatus& operator=(const ReadingStatus&) = delete;

 private:
  TForm1& form_;
  std::string before_;
};

void TForm1::BtnGetStatusClick() {
  const ReadingStatus reading(*this);
  IdHTTP.Disconnect();
  ResetSwitchPanel();
  GetStatus();
}

void TForm1::GetStatus() {
  ControllerType = 0;
  ShowStatus("Getting Switch Status");
  if (EdtPassword.Text().empty()) {
    ui_.ErrorDialog("Please enter a password.");
    ui_.Focus(EdtPassword);
    StatusBar.SetText("No status was read: enter the password first.");
    return;
  }
  const ReadingStatus reading(*this);
  TGeneral_RAII_HourGlass hourglass(ui_);
  if (!SetUpHTTP()) return;

  std::string page;
  try {
    page = IdHTTP.Get(RequestUrl("/index.htm", true));
  } catch (const HttpError& e) {
    if (const std::string refusal = StatusRefusal(e.what()); !refusal.empty()) {
      ResetSession();
      // The status line would still say that the set-up is under way.
      StatusBar.SetText(DescribeFailure(e.what(), "/index.htm"));
      ui_.Message(refusal);
      return;
    }
    StatusBar.SetText(e.what());  // and read on with no page, which ends below
  }

  try {
    page = RemoveLineFeeds(std::move(page));
    if (page.size() < kMinimumStatusPageLength) {
      if (!page.empty() || StatusBar.Text() == "Setting up HTTP communications to controller") {
        StatusBar.SetText("The controller's status page is too short to read.");
      }
      ResetSession();
      return;
    }
    ParseStatus(page);
    ControllerType = ShowsOlderOutletLinks(page) ? 1 : 0;
  } catch (const std::exception& e) {
    ResetSession();
    StatusBar.SetText(std::string("The controller's status page cannot be read: ") + e.what());
    ui_.ErrorDialog(std::string(e.what()) + " GetStatus 1", StatusBar.Text());
    return;
  }

  if (ControllerType != 1) {
    try {
      DetectType();
    } catch (const std::exception& e) {
      ResetSession();
      StatusBar.SetText(DescribeFailure(e.what(), pageAsked_));
      ui_.ErrorDialog(std::string(e.what()) + " Type Detect",
                      "The model could not be identified: " + StatusBar.Text());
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
    pageAsked_ = path;
    return IdHTTP.Get(RequestUrl(std::string(path), true));
  });
}

}  // namespace zvk
