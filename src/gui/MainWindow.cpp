#include "MainWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QToolButton>
#include <algorithm>

using zvk::Control;
using zvk::ControlKind;

namespace {

constexpr int kClientWidth = 384;
// The outer window is 420 to 500 pixels high; the frame takes about 38 of them.
constexpr int kClientMinHeight = 382;
constexpr int kClientMaxHeight = 462;

QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }

QString ColourName(zvk::Color color) { return QColor(static_cast<QRgb>(color)).name(); }

}  // namespace

MainWindow::MainWindow(zvk::TForm1& form, bool demo) : form_(form) {
  setObjectName("Form1");
  setWindowTitle(demo ? "ZQN ZVKR/WQM Switcher (demo)" : "ZQN ZVKR/WQM Switcher");
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  QFont font("MS Sans Serif");
  font.setPixelSize(11);
  setFont(font);
  setFixedWidth(kClientWidth);
  setMinimumHeight(kClientMinHeight);
  setMaximumHeight(kClientMaxHeight);
  resize(kClientWidth, kClientMaxHeight);

  for (Control* control : form_.Components()) {
    QWidget* widget = MakeWidget(*control);
    widget->setObjectName(Q(control->Name()));
    const zvk::Place& p = control->GetPlace();
    widget->setGeometry(p.left, p.top, p.width, p.height);
    if (!control->hint.empty()) widget->setToolTip(Q(control->hint));
    widgets_[control] = widget;
    control->onUpdate = [this](const Control& changed) { Show(changed); };
    Show(*control);
  }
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

QWidget* MainWindow::MakeWidget(Control& control) {
  switch (control.Kind()) {
    case ControlKind::Label: {
      // Names come from the controller: never markup.
      auto* label = new QLabel(this);
      label->setTextFormat(Qt::PlainText);
      return label;
    }
    case ControlKind::StatusBar: {
      auto* bar = new QLabel(this);
      bar->setTextFormat(Qt::PlainText);
      bar->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
      return bar;
    }
    case ControlKind::Edit:
    case ControlKind::MaskedEdit: {
      auto* edit = new QLineEdit(this);
      if (control.Kind() == ControlKind::MaskedEdit) {
        edit->setInputMask("000;_");
        edit->setMaxLength(3);
      }
      if (&control == &form_.EdtPort) {
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
      }
      if (&control == &form_.EdtPassword) edit->setEchoMode(QLineEdit::Password);
      edit->installEventFilter(this);
      const bool masked = control.Kind() == ControlKind::MaskedEdit;
      QObject::connect(edit, &QLineEdit::textEdited, edit, [&control, edit, masked] {
        const std::string shown = (masked ? edit->displayText() : edit->text()).toStdString();
        control.SetText(masked ? zvk::MaskedFieldText(shown) : shown);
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
      auto* button = new QToolButton(this);
      button->setFocusPolicy(Qt::NoFocus);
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
  const zvk::Place& p = control.GetPlace();
  widget->resize(p.width, p.height);

  QFont font = widget->font();
  font.setBold(control.Bold());
  font.setUnderline(control.underlined);
  widget->setFont(font);
  if (control.FontColor() != zvk::Color::Black || control.Kind() == ControlKind::SpeedButton) {
    widget->setStyleSheet("color: " + ColourName(control.FontColor()) + ";");
  }

  const QString text = Q(control.Text());
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setText(text);
    if (control.centred) label->setAlignment(Qt::AlignCenter);
    if (control.autoSize) label->resize(std::max(p.width, label->sizeHint().width()), p.height);
  } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    if (edit->text() != text) edit->setText(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    button->setText(text);
    if (auto* box = qobject_cast<QCheckBox*>(widget)) box->setChecked(control.Checked());
  }
}

void MainWindow::SetTabOrder() {
  std::vector<Control*> ordered;
  for (Control* control : form_.Components()) {
    if (control->tabOrder >= 0) ordered.push_back(control);
  }
  std::sort(ordered.begin(), ordered.end(),
            [](const Control* a, const Control* b) { return a->tabOrder < b->tabOrder; });
  for (std::size_t i = 1; i < ordered.size(); ++i) {
    setTabOrder(widgets_.at(ordered[i - 1]), widgets_.at(ordered[i]));
  }
  for (auto& [control, widget] : widgets_) {
    if (control->tabOrder < 0 && !qobject_cast<QLineEdit*>(widget)) {
      widget->setFocusPolicy(Qt::NoFocus);
    }
  }
}
