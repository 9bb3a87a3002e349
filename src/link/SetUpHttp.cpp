#include "app/Main.h"

namespace zvk {

bool TForm1::SetUpHTTP() {
  ShowStatus("Setting up HTTP communications to controller");
  try {
    // A command since the last read may have signed in with that read's credentials; this read
    // uses what the fields hold now.
    const HttpClientSettings& current = IdHTTP.Settings();
    if (current.userName != EdtUser.Text() || current.password != EdtPassword.Text()) {
      IdHTTP.DiscardAuthentication();
    }
    PrepareForController(IdHTTP.Settings(), EdtUser.Text(), EdtPassword.Text());
    return true;
  } catch (const std::exception& e) {
    ui_.ErrorDialog(std::string(e.what()) + " SetUpHTTP");
    StatusBar.SetText("Cannot find power controller");
    return false;
  }
}

}  // namespace zvk
