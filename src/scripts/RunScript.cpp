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
        ShowStatus("Starting script at line " + line->Text() + "...");
        IdHTTP.Get(RequestUrl(ScriptPath(line->Text()), false));
        break;
      }
    }
  }
  ui_.Pause(std::chrono::milliseconds(3000));
  GetStatus();
}

void TForm1::EdtScriptLine1Exit(Control& sender) {
  const bool first = &sender == &EdtScriptLine1;
  const int number = ScriptLineNumber(sender.Text());
  if (number >= 0 && (!first || number <= kHighestScriptLine)) return;
  ui_.Beep();
  ui_.Message(first ? "Value must be 000 to 127" : "Value must be 000 to 999");
  ui_.Focus(sender);
}

}  // namespace zvk
