/*
 * Keeps a control's state and tells its followers: each setter stores the value and calls Updated,
 * while the text and tick setters also run onChange, and only for a real difference.
 */
#include "app/Control.h"

namespace zvk {

Control::Control(ControlKind kind, std::string name, Place place, std::string text)
    : kind_(kind), name_(std::move(name)), place_(place), text_(std::move(text)) {}

void Control::SetText(const std::string& text) {
  if (!Accepts(text)) return;
  if (text == text_) return;  // setting the same text is no change and raises no event
  text_ = text;
  // The view is brought up to date first, so an onChange handler finds it already showing the new
  // text.
  Updated();
  if (onChange) onChange();
}

bool Control::Accepts(const std::string& text) const {
  if (kind_ == ControlKind::MaskedEdit) return IsLineFieldText(text);
  return !digitsOnly || text.find_first_not_of("0123456789") == std::string::npos;
}

void Control::SetChecked(bool checked) {
  if (checked == checked_) return;
  checked_ = checked;
  Updated();
  if (onChange) onChange();
}

void Control::SetEnabled(bool enabled) {
  enabled_ = enabled;
  Updated();
}

void Control::SetVisible(bool visible) {
  visible_ = visible;
  Updated();
}

void Control::SetFontColor(Color color) {
  fontColor_ = color;
  Updated();
}

void Control::SetBold(bool bold) {
  bold_ = bold;
  Updated();
}

void Control::SetWidth(int width) {
  place_.width = width;
  Updated();
}

void Control::Updated() {
  if (onUpdate) onUpdate(*this);
}

// Empty text passes, so a field can be cleared before a new number is typed.
bool IsLineFieldText(const std::string& text) {
  return text.size() <= 3 && text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace zvk
