#include "MainWindow.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

#include "app/Layout.h"

using zvk::Control;
using zvk::ControlKind;

namespace {

constexpr int kGap = 4;

QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }

// The desktop's font, at least as large as the design's.
QFont WindowFont() {
  QFont font = QApplication::font();
  if (QFontInfo(font).pixelSize() < zvk::kDesignFontPixels) {
    font.setPixelSize(zvk::kDesignFontPixels);
  }
  return font;
}

double ScaleFor(const QFont& font, const std::vector<Control*>& controls) {
  QFont bold = font;
  bold.setBold(true);
  const QFontMetrics regular(font), strong(bold);
  return zvk::LayoutScale(static_cast<double>(QFontInfo(font).pixelSize()) / zvk::kDesignFontPixels,
                          controls, [&](const std::string& text, bool isBold) {
                            return (isBold ? strong : regular).horizontalAdvance(Q(text));
                          });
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
  // Until the window is on screen its frame is not known: the design's frame stands in for it.
  ApplySizeLimits(QSize(zvk::kDesignWindowWidth - zvk::kDesignClientWidth,
                        zvk::kDesignWindowMaxHeight - zvk::kDesignClientHeight));
  resize(width(), zvk::Scaled(zvk::kDesignClientHeight, scale_));
  CentreOnScreen();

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

QRect MainWindow::Scaled(const zvk::Place& place) const {
  const zvk::Edges edges = zvk::Scaled(place, scale_);
  return {edges.left, edges.top, edges.Width(), edges.Height()};
}

// The limits are the outer window's: the frame the desktop draws comes off them.
void MainWindow::ApplySizeLimits(QSize frame) {
  frame_ = frame;
  const zvk::WindowLimits limits = zvk::OuterWindowLimits(scale_);
  setFixedWidth(limits.width - frame.width());
  setMinimumHeight(limits.minHeight - frame.height());
  setMaximumHeight(limits.maxHeight - frame.height());
  if (!widgets_.empty()) Show(form_.StatusBar);
}

void MainWindow::CentreOnScreen() {
  const QScreen* shownOn = screen();
  if (shownOn == nullptr) return;
  QRect outer(QPoint(), size() + frame_);
  outer.moveCenter(shownOn->availableGeometry().center());
  move(outer.topLeft());
}

// Once the window is on screen its real frame is known (none at all without a window manager):
// the limits and the centred place follow it.
void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (placed_) return;
  placed_ = true;
  QTimer::singleShot(0, this, [this] {
    const QSize frame = frameGeometry().size() - size();
    if (frame == frame_) return;
    ApplySizeLimits(frame);
    CentreOnScreen();
  });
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
  // The status line runs the window's whole width, whatever the frame left of it.
  widget->resize(control.Kind() == ControlKind::StatusBar ? width() : place.width(),
                 place.height());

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
           zvk::Scaled(kGap, scale_);
  }
  if (&control == &form_.LabelControllerName || &control == &form_.LblZvkType ||
      &control == &form_.StatusBar) {
    return Scaled(control.GetPlace()).width() - zvk::Scaled(kGap, scale_);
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
