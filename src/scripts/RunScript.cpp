// The three script shortcuts of the window.
#include <algorithm>
#include <cctype>

#include "app/Hourglass.h"
#include "app/Main.h"
#include "scripts/ScriptUrls.h"

namespace zvk {
namespace {

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

void TForm1::BtnRunScript1Click(Control& sender) {
  if (sender.Kind() == ControlKind::Button) {
    TGeneral_RAII_HourGlass hourglass(ui_);
    const std::pair<const char*, Control*> rows[] = {{"BtnRunScript1", &EdtScriptLine1},
                                                     {"BtnRunScript2", &EdtScriptLine2},
                                                     {"BtnRunScript3", &EdtScriptLine3}};
    for (const auto& [name, line] : rows) {
      if (SameIgnoringCase(sender.Name(), name)) {
        // An empty field would send "/script?run=run", which names no line at all.
        if (line->Text().empty()) {
          ui_.Beep();
          ui_.Message("Enter the line number to start the script at (000 to 127).");
          ui_.Focus(*line);
          return;
        }
        const std::string text = line->Text();
        Audited({}, "script " + text, [&] { IdHTTP.Get(RequestUrl(ScriptPath(text), false)); });
        break;
      }
    }
  }
  ui_.Pause(std::chrono::milliseconds(3000));
  GetStatus();
}

// Text that is not a whole number (an empty field) passes here; running it is refused instead.
void TForm1::EdtScriptLine1Exit(Control& sender) {
  if (ScriptLineNumber(sender.Text()) <= kHighestScriptLine) return;
  ui_.Beep();
  ui_.Message("Value must be 000 to 127");
  ui_.Focus(sender);
}

}  // namespace zvk
