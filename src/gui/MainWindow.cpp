#include "MainWindow.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QToolButton>
#include <algorithm>
#include <cmath>

using zvk::Control;
using zvk::ControlKind;

namespace {

constexpr int kClientWidth = 384;
// The outer window is 420 to 500 pixels high; the frame takes about 38 of them.
constexpr int kClientMinHeight = 382;
constexpr int kClientMaxHeight = 462;
// The design's font: 8 points at 96 dpi, 11 pixels high.
constexpr int kDesignFontPixels = 11;
constexpr int kGap = 4;

QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }

int Round(double value) { return static_cast<int>(std::lround(value)); }

// The desktop's font, at least as large as the design's.
QFont WindowFont() {
  QFont font = QApplication::font();
  if (QFontInfo(font).pixelSize() < kDesignFontPixels) font.setPixelSize(kDesignFontPixels);
  return font;
}

// How much the design must grow for this font: as much as the font is taller than the design's,
// and enough for every button's caption (also those the panel shows later) to fit its width.
double ScaleFor(const QFont& font, const std::vector<Control*>& controls) {
  double scale = static_cast<double>(QFontInfo(font).pixelSize()) / kDesignFontPixels;
  QFont bold = font;
  bold.setBold(true);
  const auto fit = [&](const QString& text, int width, bool isBold, int padding) {
    const int advance = QFontMetrics(isBold ? bold : font).horizontalAdvance(text);
    scale = std::max(scale, static_cast<double>(advance) / (width - padding));
  };
  for (const Control* control : controls) {
    const int width = control->GetPlace().width;
    switch (control->Kind()) {
      case ControlKind::Button:
        fit(QString::fromStdString(control->Text()).remove('&'), width, false, 12);
        break;
      case ControlKind::CheckBox:
        fit(QString::fromStdString(control->Text()), width, false, 22);
        break;
      case ControlKind::SpeedButton:
        // A cycle button is drawn at its panel width once shown; it may read "Locked".
        if (control->Name().starts_with("Cycle")) {
          fit("Locked", zvk::kCycleButtonWidth, true, 6);
        } else {
          fit("off", width, true, 6);
        }
        break;
      default:
        break;
    }
  }
  return std::max(1.0, scale);
}

// The row of a panel control ("SwitchButton3" is 3); 0 for any other control.
int RowOf(const Control& control) {
  for (const char* prefix : {"SwitchButton", "CycleButton", "Label"}) {
    const std::string& name = control.Name();
    if (name.starts_with(prefix) && name.size() == std::string(prefix).size() + 1) {
      const char digit = name.back();
      if (digit >= '1' && digit <= '8') return digit - '0';
    }
  }
  return 0;
}

// The status line is a label to Qt; screen readers look for the status bar by its role.
class StatusLineAccessible : public QAccessibleWidget {
 public:
  explicit StatusLineAccessible(QWidget* widget)
      : QAccessibleWidget(widget, QAccessible::StatusBar) {}
};

QAccessibleInterface* StatusLineFactory(const QString&, QObject* object) {
  if (object->objectName() == "StatusBar" && qobject_cast<QLabel*>(object) != nullptr) {
    return new StatusLineAccessible(static_cast<QWidget*>(object));
  }
  return nullptr;
}

// Qt tells assistive clients of every name it is given, changed or not.
void SetAccessibleName(QWidget* widget, const QString& name) {
  if (widget->accessibleName() != name) widget->setAccessibleName(name);
}

void SetToolTip(QWidget* widget, const QString& tip) {
  if (widget->toolTip() != tip) widget->setToolTip(tip);
}

}  // namespace

MainWindow::MainWindow(zvk::TForm1& form, bool demo) : form_(form) {
  static const bool statusLineRole = [] {
    QAccessible::installFactory(StatusLineFactory);
    return true;
  }();
  (void)statusLineRole;
  setObjectName("Form1");
  setWindowTitle(demo ? "ZQN ZVKR/WQM Switcher (demo)" : "ZQN ZVKR/WQM Switcher");
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setFont(WindowFont());
  scale_ = ScaleFor(font(), form_.Components());
  setFixedWidth(Round(kClientWidth * scale_));
  setMinimumHeight(Round(kClientMinHeight * scale_));
  setMaximumHeight(Round(kClientMaxHeight * scale_));
  resize(width(), maximumHeight());

  for (Control* control : form_.Components()) {
    QWidget* widget = MakeWidget(*control);
    widget->setObjectName(Q(control->Name()));
    widget->setGeometry(Scaled(control->GetPlace()));
    widgets_[control] = widget;
    control->onUpdate = [this](const Control& changed) { Show(changed); };
  }
  for (Control* control : form_.Components()) {
    if (const Control* label = form_.LabelOf(*control)) {
      static_cast<QLabel*>(widgets_.at(label))->setBuddy(widgets_.at(control));
    }
  }
  for (Control* control : form_.Components()) Show(*control);
  SetTabOrder();
}

QWidget* MainWindow::WidgetOf(const std::string& name) const {
  return findChild<QWidget*>(Q(name));
}

void MainWindow::closeEvent(QCloseEvent* event) {
  form_.FormClose();
  if (onClose) onClose();
  event->accept();
}

// A field's exit runs when the focus moves to another control of the window, not when a message
// box or another window takes it: that would run the check again on its own message.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut) {
    const auto reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
      for (Control* control : form_.Components()) {
        if (widgets_.at(control) == watched) form_.Exit(*control);
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Edges are scaled, not sizes, so neighbours that touch in the design touch here too.
QRect MainWindow::Scaled(const zvk::Place& p) const {
  const int left = Round(p.left * scale_);
  const int top = Round(p.top * scale_);
  return {left, top, Round((p.left + p.width) * scale_) - left,
          Round((p.top + p.height) * scale_) - top};
}

QWidget* MainWindow::MakeWidget(Control& control) {
  switch (control.Kind()) {
    case ControlKind::Label:
    case ControlKind::StatusBar: {
      // Names and failures come from the controller and the network: never markup.
      auto* label = new QLabel(this);
      label->setTextFormat(Qt::PlainText);
      if (control.Kind() == ControlKind::StatusBar) {
        label->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
      }
      return label;
    }
    case ControlKind::Edit:
    case ControlKind::MaskedEdit: {
      auto* edit = new QLineEdit(this);
      if (control.Kind() == ControlKind::MaskedEdit) {
        // A line field shows exactly the digits it holds, which is what is sent and saved.
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,3}"), edit));
      }
      if (control.digitsOnly) {
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
      }
      if (&control == &form_.EdtPassword) edit->setEchoMode(QLineEdit::Password);
      edit->installEventFilter(this);
      // Typed, pasted, or set by an assistive client: every change the window did not make
      // itself (it makes its own with signals blocked).
      QObject::connect(edit, &QLineEdit::textChanged, edit, [this, &control, edit] {
        control.SetText(edit->text().toStdString());
        if (Q(control.Text()) != edit->text()) Show(control);  // the control refused it
      });
      QObject::connect(edit, &QLineEdit::returnPressed, edit,
                       [this] { form_.Click(form_.BtnGetStatus); });
      return edit;
    }
    case ControlKind::Button: {
      auto* button = new QPushButton(this);
      button->setDefault(&control == &form_.BtnGetStatus);
      QObject::connect(button, &QPushButton::clicked, button,
                       [this, &control] { form_.Click(control); });
      return button;
    }
    case ControlKind::SpeedButton: {
      // Reached with Tab and pressed with Space, like any button.
      auto* button = new QToolButton(this);
      button->setFocusPolicy(Qt::TabFocus);
      QObject::connect(button, &QToolButton::clicked, button,
                       [this, &control] { form_.Click(control); });
      return button;
    }
    case ControlKind::CheckBox: {
      auto* box = new QCheckBox(this);
      QObject::connect(box, &QCheckBox::clicked, box, [this, box, &control] {
        // The control decides whether the click counts; the widget then shows what it holds.
        {
          const QSignalBlocker quiet(box);
          box->setChecked(control.Checked());
        }
        form_.Click(control);
      });
      return box;
    }
  }
  return new QWidget(this);
}

void MainWindow::Show(const Control& control) {
  QWidget* widget = widgets_.at(&control);
  const QSignalBlocker quiet(widget);
  widget->setEnabled(control.Enabled());
  widget->setVisible(control.Visible());
  const QRect place = Scaled(control.GetPlace());
  widget->resize(place.width(), place.height());

  QFont font = widget->font();
  font.setBold(control.Bold());
  font.setUnderline(control.underlined);
  widget->setFont(font);
  ShowColour(control, widget);
  ShowText(control, widget);
  DescribeAll();
}

// The state colour holds for an enabled control only: a disabled one takes the style's
// disabled look, so a locked outlet reads as unavailable.
void MainWindow::ShowColour(const Control& control, QWidget* widget) {
  const bool label =
      control.Kind() == ControlKind::Label || control.Kind() == ControlKind::StatusBar;
  const QPalette::ColorRole role = label ? QPalette::WindowText : QPalette::ButtonText;
  QPalette palette = this->palette();
  if (control.FontColor() != zvk::Color::Black) {
    const QColor colour(static_cast<QRgb>(control.FontColor()));
    palette.setColor(QPalette::Active, role, colour);
    palette.setColor(QPalette::Inactive, role, colour);
  }
  widget->setPalette(palette);
}

// Room for text from the controller: up to the next control of its row; 0 where the text
// sizes the control instead.
int MainWindow::ElideWidth(const Control& control) const {
  if (control.Name().starts_with("Label") && RowOf(control) != 0) {
    return Scaled(form_.SwitchButton(1).GetPlace()).left() - Scaled(control.GetPlace()).left() -
           Round(kGap * scale_);
  }
  if (&control == &form_.LabelControllerName || &control == &form_.LblZvkType ||
      &control == &form_.StatusBar) {
    return Scaled(control.GetPlace()).width() - Round(kGap * scale_);
  }
  return 0;
}

void MainWindow::ShowText(const Control& control, QWidget* widget) {
  const QString text = Q(control.Text());
  QString tip = control.hint.empty() ? QString() : Q(control.hint);
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    if (control.centred) label->setAlignment(Qt::AlignCenter);
    if (const int room = ElideWidth(control)) {
      const QString shown = label->fontMetrics().elidedText(text, Qt::ElideRight, room);
      if (label->text() != shown) label->setText(shown);
      if (shown != text) tip = text;
      if (RowOf(control) != 0) label->resize(room, label->height());
    } else {
      if (label->text() != text) label->setText(text);
      if (control.autoSize) {
        label->resize(std::max(label->width(), label->sizeHint().width()), label->height());
      }
    }
  } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    if (edit->text() != text) edit->setText(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    if (button->text() != text) button->setText(text);
    if (auto* box = qobject_cast<QCheckBox*>(widget)) box->setChecked(control.Checked());
    const int row = RowOf(control);
    if (row != 0 && control.Name().starts_with("SwitchButton") && !control.Enabled() &&
        control.Text() != "?") {
      tip = "This outlet is locked: the controller does not let it be switched.";
    }
  }
  // A tooltip is rich text when it looks like it; escaped, a name shows as it stands.
  SetToolTip(widget, Qt::mightBeRichText(tip) ? tip.toHtmlEscaped() : tip);
}

// What a screen reader calls each control; a name follows other controls too (an outlet button
// its row, a Run Script button its description), so all are looked at after any change.
void MainWindow::DescribeAll() {
  for (const auto& [control, widget] : widgets_) {
    const std::string name = form_.AccessibleName(*control);
    if (!name.empty()) SetAccessibleName(widget, Q(name));
  }
}

void MainWindow::SetTabOrder() {
  const std::vector<Control*> ordered = form_.TabOrder();
  for (std::size_t i = 1; i < ordered.size(); ++i) {
    setTabOrder(widgets_.at(ordered[i - 1]), widgets_.at(ordered[i]));
  }
  for (auto& [control, widget] : widgets_) {
    if (control->tabOrder < 0 && control->Kind() != ControlKind::SpeedButton &&
        !qobject_cast<QLineEdit*>(widget)) {
      widget->setFocusPolicy(Qt::NoFocus);
    }
  }
}
