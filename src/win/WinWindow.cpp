/*
 * Puts a form's controls on the screen as native child windows and carries changes both ways. A
 * changed control calls its onUpdate, which ends in ShowControl; a child's notifications come
 * through Procedure and Handle to Command, which writes typed text into the control or calls the
 * form's Click. Create fills the two maps this rests on, children_ from control to handle and
 * byId_ from id to control, and showing_ keeps the two directions from feeding each other.
 * ChangeDpi must renew the fonts and scale_ before anything is placed, so the constructor ends
 * with it.
 */
#include "win/WinWindow.h"

#include <commctrl.h>

#include <algorithm>

#include "app/Layout.h"
#include "app/Ui.h"
#include "platform/WindowsText.h"

namespace zvk::win {
namespace {

constexpr const wchar_t* kClassName = L"ZvkSwitcherWindow";
// A frame the user sizes (the height only, by the limits), a system menu, no maximise box.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_THICKFRAME;
// Ids count up from here, clear of IDOK (1) and IDCANCEL (2), which the dialog keys send and
// Command must tell from a child's id.
constexpr int kFirstId = 100;
// Posted by Show to itself, so that onStart runs from the message loop and not inside Show.
constexpr UINT kStart = WM_APP + 1;
constexpr UINT kLeft = WM_APP + 2;  // a field lost the focus: wParam is its id

// Color holds red in its high byte, COLORREF in its low one, so the bytes are taken apart and put
// together again: 0xFF8000 gives RGB(255, 128, 0), which is 0x000080FF.
COLORREF ColourOf(Color colour) {
  const auto rgb = static_cast<std::uint32_t>(colour);
  return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// The buffer has one place more than the reported length, for the terminating zero, and is then
// cut to the count really copied: "abc" takes 4 places and ends with 3. An empty window gives an
// empty string.
std::wstring TextOf(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// The static's initialiser runs on the first call only, so further windows use the class already
// registered.
void RegisterClassOnce() {
  static const bool registered = [] {
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = DefWindowProcW;  // replaced by the window's own at creation
    c.hInstance = GetModuleHandleW(nullptr);
    c.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    c.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    c.hIcon = LoadIconW(c.hInstance, MAKEINTRESOURCEW(1));
    c.lpszClassName = kClassName;
    return RegisterClassExW(&c) != 0;
  }();
  (void)registered;
}

}  // namespace

// The class starts with DefWindowProcW, so messages sent during creation never reach a half-built
// object. The user data is set before the procedure is swapped, since Procedure looks for the
// object there.
WinWindow::WinWindow(TForm1& form, bool demo) : form_(form) {
  RegisterClassOnce();
  const std::wstring title = Widen(std::string(kWindowTitle) + (demo ? " (demo)" : ""));
  window_ = CreateWindowExW(0, kClassName, title.c_str(), kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                            kDesignWindowWidth, kDesignWindowMaxHeight, nullptr, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WinWindow::Procedure));
  // The scale and the font height are worked out from this value, so a failed query falls back to
  // 96, the dpi at which the scale is 1.
  dpi_ = static_cast<int>(GetDpiForWindow(window_));
  if (dpi_ <= 0) dpi_ = 96;
  MakeFonts();
  tooltips_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
  // Created in the tab order, since Tab follows the order of the children.
  int id = kFirstId;
  // Both loops share one counter, so no id is given twice; the second adds the controls that the
  // tab order left out.
  for (Control* control : form_.TabOrder()) Create(*control, id++);
  for (Control* control : form_.Components()) {
    if (!children_.contains(control)) Create(*control, id++);
  }
  // The children were made with no size and hidden; this call gives them fonts, places and
  // visibility, and the window its height.
  ChangeDpi(dpi_);
}

// The callbacks hold this object's pointer, so they are cleared first, and the form must still be
// alive here. WM_CLOSE may have destroyed the window already, hence the check. The fonts go last,
// once no child uses them.
WinWindow::~WinWindow() {
  for (Control* control : form_.Components()) control->onUpdate = nullptr;
  if (IsWindow(window_)) DestroyWindow(window_);
  FreeFonts();
}

// Makes the native child for one control, its empty tooltip and its entries in both maps.
// Position, font and state are left to ShowControl. The control gets its onUpdate at the end, when
// the entries that ShowControl looks up exist.
void WinWindow::Create(Control& control, int id) {
  const wchar_t* className = L"STATIC";
  DWORD style = WS_CHILD;
  DWORD extended = 0;
  const bool tabStop = control.tabOrder >= 0 || control.Kind() == ControlKind::SpeedButton ||
                       control.Kind() == ControlKind::Edit ||
                       control.Kind() == ControlKind::MaskedEdit;
  if (tabStop) style |= WS_TABSTOP;
  switch (control.Kind()) {
    // SS_NOTIFY is needed for the tooltip: without it a static control lets the mouse through to
    // its parent.
    case ControlKind::Label:
      // Names come from the controller: an "&" is shown, never taken for a mnemonic.
      style |= SS_NOPREFIX | (control.centred ? SS_CENTER : SS_LEFT) |
               (control.autoSize ? 0 : SS_ENDELLIPSIS) | SS_NOTIFY;
      break;
    // The two CCS styles stop the status bar from placing itself along the parent's edge, so
    // ShowControl decides its place and WM_SIZE must call it.
    case ControlKind::StatusBar:
      className = STATUSCLASSNAMEW;
      style |= CCS_NOPARENTALIGN | CCS_NORESIZE | SBARS_TOOLTIPS;
      break;
    case ControlKind::Edit:
    case ControlKind::MaskedEdit:
      className = L"EDIT";
      extended = WS_EX_CLIENTEDGE;
      style |= ES_AUTOHSCROLL;
      if (&control == &form_.EdtPassword) style |= ES_PASSWORD;
      if (control.digitsOnly || control.Kind() == ControlKind::MaskedEdit) style |= ES_NUMBER;
      break;
    case ControlKind::Button:
      className = L"BUTTON";
      style |= &control == &form_.BtnGetStatus ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
      break;
    case ControlKind::SpeedButton:
      className = L"BUTTON";
      style |= BS_OWNERDRAW;  // a plain button cannot colour its caption
      break;
    case ControlKind::CheckBox:
      className = L"BUTTON";
      style |= BS_CHECKBOX;  // the form decides whether a click ticks it
      break;
  }
  Child child;
  child.handle = CreateWindowExW(extended, className, Widen(control.Text()).c_str(), style, 0, 0, 0,
                                 0, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 GetModuleHandleW(nullptr), nullptr);
  // The limit holds for typing and pasting only; text set by the program is not cut.
  if (control.Kind() == ControlKind::MaskedEdit) SendMessageW(child.handle, EM_LIMITTEXT, 3, 0);
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  // The tool is known by the child's handle, and the tooltip subclasses the child to see the mouse
  // itself, so the message loop need not relay anything. ShowTip must give the same hwnd and uId
  // to find it again.
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = window_;
  tool.uId = reinterpret_cast<UINT_PTR>(child.handle);
  tool.lpszText = const_cast<wchar_t*>(L"");
  SendMessageW(tooltips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  children_[&control] = child;
  byId_[id] = &control;
  control.onUpdate = [this](const Control& changed) { ShowControl(changed); };
}

// Searches by handle, for messages that bring a window and no id. Gives null for a handle that
// Create did not record, so callers check.
Control* WinWindow::ControlOf(HWND child) const {
  for (const auto& [control, c] : children_) {
    if (c.handle == child) return const_cast<Control*>(control);
  }
  return nullptr;
}

RECT WinWindow::Scaled(const Place& place) const {
  const Edges edges = zvk::Scaled(place, scale_);
  return {edges.left, edges.top, edges.right, edges.bottom};
}

// The design's font: 8 points, the dialog face, at this window's dpi.
void WinWindow::MakeFonts() {
  // The old fonts are deleted while children may still hold them, so whoever calls this must hand
  // out the new ones at once, as ChangeDpi does through ShowControl.
  FreeFonts();
  LOGFONTW font{};
  // A negative height asks for the size of the characters without the internal leading. At 96 dpi,
  // 8 points give 8 * 96 / 72, rounded to 11 pixels; at 144 dpi they give 16.
  font.lfHeight = -MulDiv(8, dpi_, 72);
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfQuality = CLEARTYPE_QUALITY;
  wcscpy(font.lfFaceName, L"MS Shell Dlg 2");
  font_ = CreateFontIndirectW(&font);
  font.lfWeight = FW_BOLD;
  bold_ = CreateFontIndirectW(&font);
  font.lfWeight = FW_NORMAL;
  font.lfUnderline = TRUE;
  underlined_ = CreateFontIndirectW(&font);
}

void WinWindow::FreeFonts() {
  for (HFONT* font : {&font_, &bold_, &underlined_}) {
    if (*font != nullptr) DeleteObject(*font);
    *font = nullptr;
  }
}

// Bold wins: a control that is both bold and underlined is shown bold without the line.
HFONT WinWindow::FontFor(const Control& control) const {
  if (control.Bold()) return bold_;
  return control.underlined ? underlined_ : font_;
}

// The layout grows with the dpi, and further where this font is wider than the design's (wine's
// dialog font is), as the Qt window's does.
void WinWindow::ChangeDpi(int dpi) {
  // The steps depend on each other: the fonts come from the dpi, the scale from text measured in
  // those fonts, and the places and the window's limits from the scale.
  dpi_ = dpi;
  MakeFonts();
  const HDC dc = GetDC(window_);
  scale_ =
      zvk::LayoutScale(dpi_ / 96.0, form_.Components(), [&](const std::string& text, bool bold) {
        // The previous font goes back into the device context after each measurement, so neither
        // of ours is still selected when the context is released.
        const HGDIOBJ old = SelectObject(dc, bold ? bold_ : font_);
        const std::wstring wide = Widen(text);
        SIZE size{};
        GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
        SelectObject(dc, old);
        return static_cast<int>(size.cx);
      });
  ReleaseDC(window_, dc);
  SendMessageW(tooltips_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  for (const auto& [control, child] : children_) ShowControl(*control);
  // The design's client height, within the outer window's limits.
  RECT frame{0, 0, 0, zvk::Scaled(kDesignClientHeight, scale_)};
  // Grows an empty-width rectangle of the client height by the frame and caption. Only its height
  // is used; the width comes from the limits.
  AdjustWindowRectExForDpi(&frame, kStyle, FALSE, 0, static_cast<UINT>(dpi_));
  const WindowLimits limits = OuterWindowLimits(scale_);
  const int height =
      std::clamp(static_cast<int>(frame.bottom - frame.top), limits.minHeight, limits.maxHeight);
  SetWindowPos(window_, nullptr, 0, 0, limits.width, height,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void WinWindow::CentreOnScreen() {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  // Without a monitor's data the window stays where Windows put it.
  if (!GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor)) return;
  RECT outer{};
  GetWindowRect(window_, &outer);
  const RECT& area = monitor.rcWork;
  const int width = outer.right - outer.left;
  const int height = outer.bottom - outer.top;
  // The work area leaves out the taskbar and need not start at 0, so its corner is added: an area
  // from 1920 to 3840 and a window 400 wide give 1920 + 760 = 2680.
  SetWindowPos(window_, nullptr, area.left + (area.right - area.left - width) / 2,
               area.top + (area.bottom - area.top - height) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Brings one native child in line with its control: font, text, tick, place, enabled, visible,
// tooltip. A control without a child is passed over.
void WinWindow::ShowControl(const Control& control) {
  const auto found = children_.find(&control);
  if (found == children_.end()) return;
  const HWND child = found->second.handle;
  // SetWindowTextW makes an edit field send EN_CHANGE at once, within the call. Command ignores it
  // while this is set, so the program's own text is not taken for typing.
  showing_ = true;
  SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(control)), FALSE);
  const std::wstring text = Widen(control.Text());
  if (control.Kind() == ControlKind::StatusBar) {
    SendMessageW(child, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(text.c_str()));
  } else if (TextOf(child) != text) {
    // Reached only when the text differs, since setting it moves an edit field's caret to the
    // start, which would disturb someone typing.
    SetWindowTextW(child, text.c_str());
  }
  if (control.Kind() == ControlKind::CheckBox) {
    SendMessageW(child, BM_SETCHECK, control.Checked() ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  RECT place = Scaled(control.GetPlace());
  if (control.Kind() == ControlKind::StatusBar) {
    // The status line runs the window's whole width, whatever the frame left of it.
    RECT client{};
    GetClientRect(window_, &client);
    place.right = std::max(place.right, client.right);
  }
  if (control.autoSize) {
    // A label the design sizes to its text grows to this font's width of it.
    const HDC dc = GetDC(child);
    const HGDIOBJ old = SelectObject(dc, FontFor(control));
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(child, dc);
    // The label only ever grows beyond its design width, with 2 pixels to spare; a shorter text
    // keeps the design's place.
    place.right = std::max(place.right, place.left + size.cx + 2);
  }
  SetWindowPos(child, nullptr, place.left, place.top, place.right - place.left,
               place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE);
  EnableWindow(child, control.Enabled());
  ShowWindow(child, control.Visible() ? SW_SHOWNA : SW_HIDE);
  InvalidateRect(child, nullptr, TRUE);
  showing_ = false;
  ShowTip(control);
}

// Renews the tooltip's text only when it changed. A disabled switch button explains itself in
// place of its hint, unless its caption is "?". The control must be in children_, or at() throws;
// ShowControl has checked that.
void WinWindow::ShowTip(const Control& control) {
  Child& child = children_.at(&control);
  std::string tip = control.hint;
  if (control.Name().starts_with("SwitchButton") && !control.Enabled() && control.Text() != "?") {
    tip = "This outlet is locked: the controller does not let it be switched.";
  }
  const std::wstring wide = Widen(tip);
  if (wide == child.tip) return;
  child.tip = wide;
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = window_;
  tool.uId = reinterpret_cast<UINT_PTR>(child.handle);
  tool.lpszText = const_cast<wchar_t*>(child.tip.c_str());
  SendMessageW(tooltips_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

void WinWindow::Show(int how) {
  CentreOnScreen();
  ShowWindow(window_, how);
  UpdateWindow(window_);
  PostMessageW(window_, kStart, 0, 0);
}

// True means the message was used up for Tab, Enter or the like and must not be translated or
// dispatched again. After the window is destroyed it gives false.
bool WinWindow::Navigate(MSG& message) {
  return IsWindow(window_) && IsDialogMessageW(window_, &message);
}

LRESULT CALLBACK WinWindow::Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  auto* self = reinterpret_cast<WinWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, w, l);
  return self->Handle(message, w, l);
}

LRESULT WinWindow::Handle(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_COMMAND:
      Command(LOWORD(w), HIWORD(w));
      return 0;
    case DM_GETDEFID:  // Enter presses Get Status
      for (const auto& [id, control] : byId_) {
        if (control == &form_.BtnGetStatus) return MAKELRESULT(id, DC_HASDEFID);
      }
      return 0;
    case WM_DRAWITEM:
      DrawSpeedButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(l));
      return TRUE;
    case WM_CTLCOLORSTATIC: {
      const auto dc = reinterpret_cast<HDC>(w);
      const Control* control = ControlOf(reinterpret_cast<HWND>(l));
      // A state colour holds for an enabled control only.
      if (control != nullptr && control->Enabled())
        SetTextColor(dc, ColourOf(control->FontColor()));
      // A transparent background and the face brush let labels blend into the window. System
      // brushes belong to Windows and are not deleted.
      SetBkMode(dc, TRANSPARENT);
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_SIZE:
      ShowControl(form_.StatusBar);
      break;
    case WM_GETMINMAXINFO: {
      // The outer window's limits: its width fixed, its height between the design's two.
      auto* info = reinterpret_cast<MINMAXINFO*>(l);
      const WindowLimits limits = OuterWindowLimits(scale_);
      // The same width as minimum and maximum is what keeps the user from changing it.
      info->ptMinTrackSize = {limits.width, limits.minHeight};
      info->ptMaxTrackSize = {limits.width, limits.maxHeight};
      return 0;
    }
    case WM_SETCURSOR:
      // Answered here because the default handling would put the arrow back at the next mouse
      // move. TRUE stops that handling.
      if (isBusy && isBusy()) {
        SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));
        return TRUE;
      }
      break;
    case kStart:
      if (onStart) onStart();
      return 0;
    case kLeft: {
      // The field's exit runs when the focus went to another control of this window, not to a
      // message box or another program.
      const auto found = byId_.find(static_cast<int>(w));
      if (found != byId_.end() && IsChild(window_, GetFocus())) form_.Exit(*found->second);
      return 0;
    }
    case WM_DPICHANGED: {
      // The new scale must be in place before the window takes the suggested rectangle, because
      // resizing asks WM_GETMINMAXINFO for limits, which are computed from scale_.
      ChangeDpi(HIWORD(w));
      const auto* suggested = reinterpret_cast<const RECT*>(l);
      SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      // Windows is ending the session: the settings are saved, and nobody answers a box now.
      if (w != FALSE && !closed_) {
        // Shared with WM_CLOSE and set before the calls, so FormClose runs once whichever message
        // comes first. Here onClose runs before FormClose, the reverse of WM_CLOSE. A wParam of
        // FALSE means the session goes on, and nothing is done.
        closed_ = true;
        if (onClose) onClose();
        form_.FormClose();
      }
      return 0;
    case WM_CLOSE:
      if (!closed_) {
        closed_ = true;
        form_.FormClose();  // a failed save is shown before the window goes
        if (onClose) onClose();
      }
      // Sends WM_DESTROY, which posts the quit message that ends the message loop.
      DestroyWindow(window_);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window_, message, w, l);
}

// Turns a child's notification into a change or a click on its control. An unknown id is dropped,
// as with IDCANCEL from Escape. Enter's IDOK comes with code 0, which is BN_CLICKED, so it passes
// as a click on Get Status.
void WinWindow::Command(WORD id, WORD code) {
  // Enter, where no default button was named: Get Status, as DM_GETDEFID says.
  const auto found =
      id == IDOK
          ? std::find_if(byId_.begin(), byId_.end(),
                         [this](const auto& entry) { return entry.second == &form_.BtnGetStatus; })
          : byId_.find(id);
  if (found == byId_.end()) return;
  Control& control = *found->second;
  const HWND child = children_.at(&control).handle;
  switch (control.Kind()) {
    case ControlKind::Edit:
    case ControlKind::MaskedEdit:
      if (code == EN_CHANGE && !showing_) {
        const std::string typed = Narrow(TextOf(child));
        control.SetText(typed);
        if (control.Text() != typed) ShowControl(control);  // the control refused it
      } else if (code == EN_KILLFOCUS) {
        // Posted, not handled here: the focus is still on its way, and only afterwards does
        // GetFocus tell where it went.
        PostMessageW(window_, kLeft, id, 0);
      }
      break;
    case ControlKind::Button:
    case ControlKind::SpeedButton:
    case ControlKind::CheckBox:
      if (code == BN_CLICKED) {
        form_.Click(control);
        // A BS_CHECKBOX button does not tick itself, so the control's state after the click is
        // shown explicitly.
        if (control.Kind() == ControlKind::CheckBox) ShowControl(control);
      }
      break;
    default:
      break;
  }
}

// A speed button: a push button face with the outlet's state in its colour and weight.
void WinWindow::DrawSpeedButton(const DRAWITEMSTRUCT& item) {
  const Control* control = ControlOf(item.hwndItem);
  if (control == nullptr) return;
  RECT rect = item.rcItem;
  // Windows does not grey an owner-drawn button by itself, so the disabled look is made here, and
  // the state colour is used only while the button is enabled.
  const bool enabled = (item.itemState & ODS_DISABLED) == 0;
  UINT state = DFCS_BUTTONPUSH;
  if ((item.itemState & ODS_SELECTED) != 0) state |= DFCS_PUSHED;
  if (!enabled) state |= DFCS_INACTIVE;
  DrawFrameControl(item.hDC, &rect, DFC_BUTTON, state);
  SetBkMode(item.hDC, TRANSPARENT);
  SetTextColor(item.hDC, enabled ? ColourOf(control->FontColor()) : GetSysColor(COLOR_GRAYTEXT));
  const HGDIOBJ old = SelectObject(item.hDC, FontFor(*control));
  std::wstring text = Widen(control->Text());
  DrawTextW(item.hDC, text.c_str(), static_cast<int>(text.size()), &rect,
            DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(item.hDC, old);
  if ((item.itemState & ODS_FOCUS) != 0) {
    RECT focus = item.rcItem;
    // Negative amounts shrink the rectangle, which keeps the dotted focus line inside the button's
    // edge.
    InflateRect(&focus, -zvk::Scaled(3, scale_), -zvk::Scaled(3, scale_));
    DrawFocusRect(item.hDC, &focus);
  }
}

}  // namespace zvk::win
