#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/Main.h"

namespace zvk::win {

/// The window of Windows' own controls: one child window per Control at its place, scaled from
/// the design as the Qt window scales it, kept in step through Control::onUpdate, the user's input
/// handed back through TForm1::Click and Exit and the controls' text. No rule lives here.
class WinWindow {
 public:
  WinWindow(TForm1& form, bool demo);
  ~WinWindow();
  WinWindow(const WinWindow&) = delete;
  WinWindow& operator=(const WinWindow&) = delete;

  HWND Handle() const { return window_; }
  /// The child window that shows `control`.
  HWND HandleOf(const Control& control) const { return children_.at(&control).handle; }
  /// The control a child window shows; nullptr for none.
  Control* ControlOf(HWND child) const;
  int Dpi() const { return dpi_; }
  /// How much larger than the design the window is laid out: the dpi's growth, and more where
  /// the font is wider than the design's.
  double LayoutScale() const { return scale_; }
  /// A place of the design at this window's scale: edges are scaled, so neighbours still touch.
  RECT Scaled(const Place& place) const;

  void Show(int how);
  /// Whether `message` was one of the window's keyboard navigation (Tab, Enter, mnemonics).
  bool Navigate(MSG& message);

  std::function<bool()> isBusy;   ///< whether to show the wait cursor
  std::function<void()> onStart;  ///< runs once, from the message loop, after the first show
  std::function<void()> onClose;  ///< runs after the form's close (its save) is done

 private:
  struct Child {
    HWND handle = nullptr;
    HWND tooltip = nullptr;
    std::wstring tip;
  };
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT Handle(UINT message, WPARAM w, LPARAM l);
  void Create(Control& control, int id);
  void ShowControl(const Control& control);
  void ShowTip(const Control& control);
  void Command(WORD id, WORD code);
  void DrawSpeedButton(const DRAWITEMSTRUCT& item);
  void ChangeDpi(int dpi);
  void CentreOnScreen();
  void MakeFonts();
  void FreeFonts();
  HFONT FontFor(const Control& control) const;

  TForm1& form_;
  HWND window_ = nullptr;
  HWND tooltips_ = nullptr;
  int dpi_ = 96;
  double scale_ = 1;
  HFONT font_ = nullptr;
  HFONT bold_ = nullptr;
  HFONT underlined_ = nullptr;
  HBRUSH background_ = nullptr;
  std::map<const Control*, Child> children_;
  std::map<int, Control*> byId_;
  bool closed_ = false;
  bool showing_ = false;  // the view itself is changing a child: its notifications are echoes
};

}  // namespace zvk::win
