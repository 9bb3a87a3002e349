// Reset Names and Reset All: the controller's forms posted with their factory values.
#include "app/Hourglass.h"
#include "app/Main.h"
#include "defaults/DefaultForms.h"

namespace zvk {
namespace {

using std::chrono::milliseconds;
// Splits the 8000 ms wait into slices of 200 ms; a count that does not divide it evenly would
// shorten the wait.
constexpr int kNetworkWaitSlices = 40;

}  // namespace

// Asks and checks the audit file before the first post, so a no from either leaves the controller
// unchanged. The count is zeroed because PostForms only adds to it and ResetOutcome reads it for
// the record.
void TForm1::BtnResetNamesClick() {
  if (!ui_.Ask("Reset all outlet names and links to default?")) {
    return;
  }
  if (!AuditFileTakesRecords()) return;
  failedPosts_ = 0;
  ShowStatus("Resetting Outlet Names");
  ResetOutletNames();
  ShowStatus("Resetting Links");
  ResetLinks();
  KeepAuditRecord({}, "reset-names", ResetOutcome());
  GetStatus();
}

// Switches everything off, runs the steps of kResetAllSteps in order, records the outcome, then
// resets the session and reads the status again. When the person declines or the audit file takes
// no records, only the closing refresh runs.
void TForm1::BtnResetAllClick() {
  if (ui_.Ask("Reset all settings to default?") && AuditFileTakesRecords()) {
    TGeneral_RAII_HourGlass hourglass(ui_);
    DisableCommands();
    failedPosts_ = 0;
    SwitchAllOff();  // its failure ends the whole command
    for (const auto& [step, statusText] : kResetAllSteps) {
      ui_.Pause(milliseconds(500));
      ShowStatus(statusText);
      RunResetStep(step);
    }
    KeepAuditRecord({}, "reset-all", ResetOutcome());
    ShowStatus("Done - Disconnecting");
    ResetSession();
    ui_.Pause(milliseconds(2000));
    ResetSwitchPanel();
  }
  ui_.Pause(milliseconds(500));
  GetStatus();
  ui_.ProcessEvents();
}

// One failed post gives "failed: 1 form was not taken", three give "failed: 3 forms were not
// taken".
std::string TForm1::ResetOutcome() const {
  if (failedPosts_ == 0) return "ok";
  return "failed: " + std::to_string(failedPosts_) +
         (failedPosts_ == 1 ? " form was" : " forms were") + " not taken";
}

// A new step needs a case here and in PostsOf; without one it would be passed over silently at run
// time.
void TForm1::RunResetStep(ResetStep step) {
  switch (step) {
    case ResetStep::OutletNames:
      return ResetOutletNames();
    case ResetStep::PowerRecovery:
      return ResetPowerRecovery();
    case ResetStep::Links:
      return ResetLinks();
    case ResetStep::Delay:
      return ResetDelay();
    case ResetStep::AutoPing:
      return ResetAutoPing();
    case ResetStep::Users:
      return ResetUsers();
    case ResetStep::Network:
      return ResetNetwork();
  }
}

// A failed post is reported and the routine goes on: the next form may still get through.
void TForm1::PostForms(ResetStep step) {
  TGeneral_RAII_HourGlass hourglass(ui_);
  for (const FormPost& post : PostsOf(step, ControllerType, LinkBaseAddress)) {
    try {
      IdHTTP.Post(RequestUrl(post.path, false), post.fields);
    } catch (const std::exception& e) {
      ++failedPosts_;
      ui_.Message(post.errorPrefix + e.what());
    }
    // The pause follows a failed post too; only the network form, whose pause is zero, goes
    // without.
    if (post.pauseAfter.count() > 0) ui_.Pause(post.pauseAfter);
    if (post.processEventsAfter) ui_.ProcessEvents();
  }
}

void TForm1::ResetOutletNames() { PostForms(ResetStep::OutletNames); }

void TForm1::ResetLinks() { PostForms(ResetStep::Links); }

void TForm1::ResetPowerRecovery() { PostForms(ResetStep::PowerRecovery); }

void TForm1::ResetDelay() { PostForms(ResetStep::Delay); }

void TForm1::ResetAutoPing() {
  TGeneral_RAII_HourGlass hourglass(ui_);
  if (!IdHTTP.Connected() && !SetUpHTTP()) return;
  PostForms(ResetStep::AutoPing);
}

void TForm1::ResetUsers() { PostForms(ResetStep::Users); }

// The controller restarts its network after this post, whether or not the post got an answer.
void TForm1::ResetNetwork() {
  TGeneral_RAII_HourGlass hourglass(ui_);
  // This post brings no pause of its own, so the loop below is the whole wait; processing events
  // between slices keeps the window responsive.
  PostForms(ResetStep::Network);
  ShowStatus("Waiting for network...");
  for (int slice = 0; slice < kNetworkWaitSlices; ++slice) {
    ui_.Pause(kNetworkWait / kNetworkWaitSlices);
    ui_.ProcessEvents();
  }
}

}  // namespace zvk
