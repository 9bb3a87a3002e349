#include "app/Main.h"

namespace zvk {

bool TForm1::SetUpHTTP() {
  ShowStatus("Setting up HTTP communications to controller");
  try {
    PrepareForController(IdHTTP.Settings(), EdtUser.Text(), EdtPassword.Text());
    return true;
  } catch (const std::exception& e) {
    ui_.ErrorDialog(std::string(e.what()) + " SetUpHTTP");
    StatusBar.SetText("Cannot find power controller");
    return false;
  }
}

}  // namespace zvk
