/*
 * Wires a form to a recording screen, a real HTTP client and a running simulator, then lets tests
 * drive it and read back what the simulator received. The simulator is started before the
 * connection fields are filled, since they take its port.
 */
#include "support/FormFixture.h"

namespace zvk::test {

FormFixture::FormFixture(int model, std::vector<std::string> arguments)
    : sim_({model, "admin", "secret", std::chrono::seconds(3)}) {
  sim_.Start();
  form_ = std::make_unique<TForm1>(ui_, http_, "/opt/zvk/zvk-switcher", arguments);
  ui_.onClose = [this] { form_->FormClose(); };
  // 11 characters, so the automatic status reads run; still 127.0.0.1.
  ConnectTo("127.0.0.001", std::to_string(sim_.Port()));
  form_->EdtUser.SetText("admin");
  form_->EdtPassword.SetText("secret");
  // Hooked up last, so texts shown while the form was built and its fields filled are not in the
  // list.
  form_->StatusBar.onUpdate = [this](const Control& bar) { statusTexts_.push_back(bar.Text()); };
}

void FormFixture::ConnectTo(const std::string& address, const std::string& port) {
  form_->EdtURL.SetText(address);
  form_->EdtPort.SetText(port);
}

std::vector<std::string> FormFixture::Targets() const {
  std::vector<std::string> targets;
  for (const auto& request : sim_.Requests()) targets.push_back(request.target);
  return targets;
}

void FormFixture::ReadStatusThenForget() {
  form_->Click(form_->BtnGetStatus);
  // A failed assertion returns from this function alone: the logs stay as they are and the calling
  // test carries on.
  ASSERT_NE(form_->ControllerType, 0) << "the simulator was not identified";
  sim_.ClearRequests();
  ui_.events.clear();
  ui_.pauses.clear();
}

int FormFixture::StatusReads() const {
  int reads = 0;
  for (const auto& request : sim_.Requests()) reads += request.target == "/index.htm" ? 1 : 0;
  return reads;
}

std::string FormFixture::SwitchCaptions() {
  std::string captions;
  for (int row = 1; row <= 8; ++row) {
    captions += (row > 1 ? " " : "") + form_->SwitchButton(row).Text();
  }
  return captions;
}

}  // namespace zvk::test
