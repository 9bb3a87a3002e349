// What the window shows of the controller: the switch panel, its neutral look and the model.
#include "app/Main.h"
#include "link/CodePage.h"
#include "status/ModelTable.h"
#include "status/StatusPage.h"

namespace zvk {
namespace {

constexpr const char* kUnknownController = "Unknown Controller Type";

}  // namespace

void TForm1::ParseStatus(const std::string& page) {
  ResetSwitchPanel();
  if (page.size() < kMinimumStatusPageLength) return;
  const StatusFields fields = ReadStatusFields(page);

  // In the window's component order, so a bad digit leaves the panel as far as it got.
  for (int row = 1; row <= 8; ++row) Label(row).SetText(Cp1252ToUtf8(OutletName(page, row)));
  for (int row = 1; row <= 8; ++row) {
    Control& button = SwitchButton(row);
    button.SetBold(true);
    button.SetFontColor(Color::Black);
    button.SetEnabled(true);
    const bool shownOn = OutletBit(fields.state, row) != CbxInvertState.Checked();
    button.SetText(shownOn ? "on" : "off");
    button.SetFontColor(shownOn ? Color::Green : Color::Red);
    if (OutletBit(fields.lock, row)) button.SetEnabled(false);
  }
  LabelControllerName.SetText(Cp1252ToUtf8(ControllerName(page)));
  UpdateCycleButtons();
}

std::string TForm1::OutletDescription(int row, bool cycle) const {
  const std::size_t i = static_cast<std::size_t>(row - 1);
  const Control& button = SwitchButtons.at(i);
  std::string description = "Outlet " + std::to_string(row) + ", " + OutletLabels.at(i).Text();
  const bool locked = !button.Enabled() && button.Text() != "?";
  if (cycle) return locked ? description + ", locked" : "Cycle " + description;
  description += ", " + (button.Text() == "?" ? std::string("not read yet") : button.Text());
  return locked ? description + ", locked" : description;
}

void TForm1::SetCaptions(int controllerType) {
  ShowStatus("Setting Captions");
  LblZvkType.SetText(std::string(ModelLabel(controllerType)));
  RelayModel = IsRelayModel(controllerType);
}

void TForm1::ResetSwitchPanel() {
  ControllerType = 0;
  DisableCommands();
  LabelControllerName.SetText(kUnknownController);
  for (int row = 1; row <= 8; ++row) {
    Label(row).SetText("Switch " + std::to_string(row));
    Control& button = SwitchButton(row);
    button.SetText("?");
    button.SetBold(true);
    button.SetFontColor(Color::Black);
  }
  UpdateCycleButtons();
  ShowStatus("Ready");
}

void TForm1::UpdateCycleButtons() {
  DrawCycleButtons();
  ui_.ProcessEvents();
}

// A caption is the reading seen through the choice that was ticked when it was drawn, so a new
// choice swaps it; "?" has nothing to swap.
void TForm1::RedrawForInvertChoice() {
  for (Control& button : SwitchButtons) {
    if (button.Text() != "on" && button.Text() != "off") continue;
    const bool shownOn = button.Text() == "off";
    button.SetText(shownOn ? "on" : "off");
    button.SetFontColor(shownOn ? Color::Green : Color::Red);
  }
  DrawCycleButtons();
}

// A cycle button shows beside an outlet that is on, and as "Locked" beside a locked one.
void TForm1::DrawCycleButtons() {
  const std::string onWord = CbxInvertState.Checked() ? "off" : "on";
  for (int row = 1; row <= 8; ++row) {
    Control& cycle = CycleButton(row);
    const Control& button = SwitchButton(row);
    cycle.SetWidth(kCycleButtonWidth);
    cycle.SetText("Cycle");
    cycle.SetEnabled(true);
    const bool visible = button.Text() == onWord || !button.Enabled();
    cycle.SetVisible(visible);
    if (visible && !button.Enabled()) {
      cycle.SetText("Locked");
      cycle.SetEnabled(false);
    }
  }
}

}  // namespace zvk
