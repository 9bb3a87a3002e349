#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/Control.h"

namespace zvk {

/// The window as designed: at 96 dpi with an 8-point font 11 pixels high, a client area of
/// 384 x 462, and an outer window whose width is fixed and whose height the user may change.
inline constexpr int kDesignFontPixels = 11;
inline constexpr int kDesignClientWidth = 384;
inline constexpr int kDesignClientHeight = 462;
inline constexpr int kDesignWindowWidth = 400;
inline constexpr int kDesignWindowMinHeight = 420;
inline constexpr int kDesignWindowMaxHeight = 500;

/// A length of the design at `scale`, rounded to whole pixels.
int Scaled(int designPixels, double scale);

/// A place of the design at `scale`. Edges are scaled, not sizes, so neighbours that touch in
/// the design still touch.
struct Edges {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};
Edges Scaled(const Place& place, double scale);

/// The outer window's size limits at `scale`: one width, and the heights between which the user
/// may size it.
struct WindowLimits {
  int width = 0, minHeight = 0, maxHeight = 0;
};
WindowLimits OuterWindowLimits(double scale);

/// How a view measures a text in the window's font, bold or not: its width in pixels.
using TextWidth = std::function<int(const std::string& text, bool bold)>;

/// How much larger than the design a view lays the window out: at least `baseScale` (how much
/// the view's font or screen is larger than the design's), and enough for every caption a button,
/// box or field shows or will show (an outlet's "off", a cycle button's "Locked", three digits
/// in a line field) to fit its control in a font that `width` measures.
double LayoutScale(double baseScale, const std::vector<Control*>& controls, const TextWidth& width);

}  // namespace zvk
