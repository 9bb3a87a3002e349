#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zvk {

enum class ControlKind { Label, Edit, MaskedEdit, Button, SpeedButton, CheckBox, StatusBar };

/// Colours the window uses, as 0xRRGGBB.
enum class Color : std::uint32_t {
  Black = 0x000000,
  Green = 0x008000,
  Red = 0xFF0000,
  Blue = 0x0000FF
};

struct Place {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

/// One control of the window as plain state: what a widget would show, without the widget.
/// Text is UTF-8. Two hooks let others follow it: `onChange` runs when the text or the tick
/// really changes (the window's change and click events), `onUpdate` after any change at all
/// (the view mirrors it onto its widget).
class Control {
 public:
  Control(ControlKind kind, std::string name, Place place, std::string text);

  ControlKind Kind() const { return kind_; }
  const std::string& Name() const { return name_; }
  const Place& GetPlace() const { return place_; }

  const std::string& Text() const { return text_; }  ///< caption of labels and buttons
  /// Text the control cannot hold (see Accepts) is refused: the control keeps what it had.
  void SetText(const std::string& text);
  /// Whether the control can hold the text: a masked (line) field what IsLineFieldText allows,
  /// a digits-only field digits, any other control anything.
  bool Accepts(const std::string& text) const;
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  bool Checked() const { return checked_; }
  void SetChecked(bool checked);
  Color FontColor() const { return fontColor_; }
  void SetFontColor(Color color);
  bool Bold() const { return bold_; }
  void SetBold(bool bold);
  int Width() const { return place_.width; }
  void SetWidth(int width);

  int tag = 0;
  std::string hint;
  int tabOrder = -1;  ///< -1: never takes the keyboard focus
  bool underlined = false;
  bool centred = false;
  bool autoSize = false;    ///< a label that grows to fit its text
  bool digitsOnly = false;  ///< an edit that takes digits only (the port)

  std::function<void()> onChange;
  std::function<void(const Control&)> onUpdate;

 private:
  void Updated();

  ControlKind kind_;
  std::string name_;
  Place place_;
  std::string text_;
  bool enabled_ = true;
  bool visible_ = true;
  bool checked_ = false;
  Color fontColor_ = Color::Black;
  bool bold_ = false;
};

/// Whether a script line field can hold the text: up to three digits. It shows exactly what it
/// holds, so what is sent and saved is what the user sees.
bool IsLineFieldText(const std::string& text);

}  // namespace zvk
