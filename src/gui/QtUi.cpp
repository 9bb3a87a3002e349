/*
 * Carries out in Qt what the program asks of its user interface: dialogs, waits, the cursor, focus
 * and closing. Every dialog goes through Show, where the unattended and closing flags decide
 * between a line on standard error, nothing at all and a real box. A box left out for either
 * reason counts as No.
 */
#include "QtUi.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <iostream>

#include "app/Control.h"

namespace {

QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }

}  // namespace

std::unique_ptr<QMessageBox> NewMessageBox(QWidget* parent, QMessageBox::Icon icon,
                                           const QString& text,
                                           QMessageBox::StandardButtons buttons) {
  auto box = std::make_unique<QMessageBox>(icon, zvk::kApplicationTitle, text, buttons, parent);
  box->setTextFormat(Qt::PlainText);
  if (buttons.testFlag(QMessageBox::No)) box->setDefaultButton(QMessageBox::No);
  return box;
}

// User input is handled here too, unlike in Pause, so a click's handler can run before this
// returns.
void QtUi::ProcessEvents() { QCoreApplication::processEvents(); }

void QtUi::Pause(std::chrono::milliseconds duration) {
  if (closing_) return;
  // Painting goes on; clicks and keys wait in the queue until the pause ends.
  QEventLoop loop;
  QTimer::singleShot(duration, &loop, &QEventLoop::quit);
  loop.exec(QEventLoop::ExcludeUserInputEvents);
}

QMessageBox::StandardButton QtUi::Show(QMessageBox::Icon icon, const std::string& text,
                                       QMessageBox::StandardButtons buttons) {
  // Tested before closing_, so that a message raised while the window closes still reaches
  // standard error.
  if (unattended_) {
    std::cerr << "zvk-switcher: " << text << std::endl;
    return QMessageBox::No;
  }
  if (closing_) return QMessageBox::No;
  return static_cast<QMessageBox::StandardButton>(
      NewMessageBox(window_, icon, Q(text), buttons)->exec());
}

void QtUi::ErrorDialog(const std::string& text) {
  Show(QMessageBox::Critical, text, QMessageBox::Ok);
}

void QtUi::Message(const std::string& text) { Show(QMessageBox::NoIcon, text, QMessageBox::Ok); }

bool QtUi::Ask(const std::string& text) {
  return Show(QMessageBox::Warning, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void QtUi::DefaultErrorBox(const std::string& text) {
  Show(QMessageBox::Critical, text, QMessageBox::Ok);
}

void QtUi::SetBusyCursor(bool busy) {
  // Qt stacks override cursors: two calls with true and one with false would otherwise leave the
  // wait cursor up.
  if (busy == cursorShown_) return;
  cursorShown_ = busy;
  if (busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

void QtUi::Beep() { QApplication::beep(); }

void QtUi::Focus(zvk::Control& control) {
  if (window_ == nullptr) return;
  if (auto* widget = window_->findChild<QWidget*>(Q(control.Name()))) widget->setFocus();
}

void QtUi::Close() {
  // The window's close handler runs inside this call, not later from the event loop.
  if (window_ != nullptr) window_->close();
}
