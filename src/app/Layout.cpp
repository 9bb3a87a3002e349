#include "app/Layout.h"

#include <algorithm>
#include <cmath>

#include "app/Main.h"

namespace zvk {
namespace {

// Room a control's frame and margins take from its text, in design pixels.
constexpr int kButtonPadding = 12;
constexpr int kCheckBoxPadding = 22;  // the box itself and the gap beside it
constexpr int kSpeedButtonPadding = 6;
constexpr int kFieldPadding = 8;

std::string WithoutMnemonic(std::string caption) {
  std::erase(caption, '&');
  return caption;
}

// The widest text a control will ever show, whether it is bold, and the room its frame takes.
struct Fit {
  std::string text;
  bool bold = false;
  int padding = 0;
  int width = 0;
};

std::vector<Fit> FitsOf(const Control& control) {
  const int width = control.GetPlace().width;
  switch (control.Kind()) {
    case ControlKind::Button:
      return {{WithoutMnemonic(control.Text()), false, kButtonPadding, width}};
    case ControlKind::CheckBox:
      return {{control.Text(), false, kCheckBoxPadding, width}};
    case ControlKind::SpeedButton:
      // A cycle button is drawn at its panel width once shown, and may read "Locked".
      if (control.Name().starts_with("Cycle")) {
        return {{"Locked", true, kSpeedButtonPadding, kCycleButtonWidth}};
      }
      return {{"off", true, kSpeedButtonPadding, width}};
    case ControlKind::MaskedEdit:
      return {{"000", false, kFieldPadding, width}};
    default:
      return {};
  }
}

}  // namespace

int Scaled(int designPixels, double scale) {
  return static_cast<int>(std::lround(designPixels * scale));
}

Edges Scaled(const Place& p, double scale) {
  return {Scaled(p.left, scale), Scaled(p.top, scale), Scaled(p.left + p.width, scale),
          Scaled(p.top + p.height, scale)};
}

WindowLimits OuterWindowLimits(double scale) {
  return {Scaled(kDesignWindowWidth, scale), Scaled(kDesignWindowMinHeight, scale),
          Scaled(kDesignWindowMaxHeight, scale)};
}

double LayoutScale(double baseScale, const std::vector<Control*>& controls,
                   const TextWidth& width) {
  double scale = std::max(1.0, baseScale);
  for (const Control* control : controls) {
    for (const Fit& fit : FitsOf(*control)) {
      const int room = fit.width - fit.padding;
      scale = std::max(scale, static_cast<double>(width(fit.text, fit.bold)) / room);
    }
  }
  return scale;
}

}  // namespace zvk
