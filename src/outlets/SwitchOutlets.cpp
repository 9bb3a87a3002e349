// Switching one outlet, all outlets, and cycling an outlet, from the window.
#include <algorithm>

#include "app/Hourglass.h"
#include "app/Main.h"
#include "outlets/OutletUrls.h"

namespace zvk {
namespace {

using std::chrono::milliseconds;

// Compares addresses, not tags or captions, so only a control that is itself an element of the row
// matches.
template <typename Row>
bool IsOneOf(const Control& sender, const Row& row) {
  return std::any_of(row.begin(), row.end(), [&](const Control& c) { return &c == &sender; });
}

std::vector<int> AllOutlets() { return {1, 2, 3, 4, 5, 6, 7, 8}; }

}  // namespace

void TForm1::SwitchButtonClick(Control& sender) {
  // A click that comes while the busy cursor shows is dropped, so it starts no second request.
  if (BusyCursorShowing()) return;
  TGeneral_RAII_HourGlass hourglass(ui_);
  if (!IsOneOf(sender, SwitchButtons)) return;
  // SwitchTurnsOn would read "?" as not on and, without the invert choice, ask for the outlet on.
  if (sender.Text() == "?") {
    ui_.ErrorDialog("You must successfully obtain the status first.");
    return;
  }
  try {
    // Decided once before the request, so the audited word and the path sent agree.
    const bool on = SwitchTurnsOn(ControllerType, sender.Text(), CbxInvertState.Checked());
    Audited({sender.tag}, on ? "on" : "off",
            [&] { IdHTTP.Get(RequestUrl(OutletPath(ControllerType, sender.tag, on), true)); });
    ui_.Pause(milliseconds(500));
    GetStatus();
  } catch (const std::exception& e) {
    ResetSession();
    ui_.ErrorDialog(std::string(e.what()) + " - Switch Outlet");
  }
  // Reached after success and after a caught exception alike, since the handler does not rethrow.
  IdHTTP.Disconnect();
}

// With the invert choice on, the two buttons exchange their requests.
void TForm1::BtnAllOnClick() {
  if (CbxInvertState.Checked()) {
    SwitchAllOff();
  } else {
    SwitchAllOn();
  }
  // After SwitchAllOn this is the third status read; after SwitchAllOff, which reads none itself,
  // it is the only one.
  GetStatus();
}

void TForm1::BtnAllOffClick() {
  if (CbxInvertState.Checked()) {
    SwitchAllOn();
  } else {
    SwitchAllOff();
  }
  GetStatus();
}

// Outlets come on one after another, so the status is read twice while they settle.
void TForm1::SwitchAllOn() {
  TGeneral_RAII_HourGlass hourglass(ui_);
  Audited(AllOutlets(), "on",
          [&] { IdHTTP.Get(RequestUrl(AllOutletsPath(ControllerType, true), true)); });
  ui_.Pause(milliseconds(1000));
  GetStatus();
  ui_.Pause(milliseconds(2000));
  GetStatus();
  ui_.ProcessEvents();
}

// Sends the off path whatever the invert choice is; the button handlers have already applied it.
// Reading the status is left to them.
void TForm1::SwitchAllOff() {
  TGeneral_RAII_HourGlass hourglass(ui_);
  Audited(AllOutlets(), "off",
          [&] { IdHTTP.Get(RequestUrl(AllOutletsPath(ControllerType, false), true)); });
  ui_.Pause(milliseconds(250));
  ui_.ProcessEvents();
}

void TForm1::CycleButtonClick(Control& sender) {
  if (BusyCursorShowing()) return;
  TGeneral_RAII_HourGlass hourglass(ui_);
  if (!IsOneOf(sender, CycleButtons)) return;
  try {
    Audited({sender.tag}, "cycle",
            [&] { IdHTTP.Get(RequestUrl(CyclePath(ControllerType, sender.tag), true)); });
    // The status is read about one second after the request and again two seconds later, because
    // the outlet comes back on only after the controller's own delay.
    ui_.Pause(milliseconds(1000));
    GetStatus();
    ui_.Pause(milliseconds(2000));
    GetStatus();
  } catch (const std::exception& e) {
    ui_.ErrorDialog(std::string(e.what()) + " - Cycle Outlet");
  }
  IdHTTP.Disconnect();
}

}  // namespace zvk
