#include "app/Main.h"

namespace zvk {

// The settings store arrives with its own piece of work; until then nothing is loaded or saved
// and the window starts from its initial texts.
void TForm1::LoadSettings() {}

void TForm1::SaveSettings() {}

}  // namespace zvk
