#include "QtUi.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include "app/Control.h"

namespace {

QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }

}  // namespace

void QtUi::ProcessEvents() { QCoreApplication::processEvents(); }

void QtUi::Pause(std::chrono::milliseconds duration) {
  if (closing_) return;
  // Painting goes on; clicks and keys wait in the queue until the pause ends.
  QEventLoop loop;
  QTimer::singleShot(duration, &loop, &QEventLoop::quit);
  loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void QtUi::ErrorDialog(const std::string& text) {
  if (!closing_) QMessageBox::critical(window_, kApplicationTitle, Q(text));
}

void QtUi::Message(const std::string& text) {
  if (!closing_) QMessageBox::information(window_, kApplicationTitle, Q(text));
}

bool QtUi::Ask(const std::string& text) {
  if (closing_) return false;
  return QMessageBox::question(window_, kApplicationTitle, Q(text),
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void QtUi::DefaultErrorBox(const std::string& text) {
  if (!closing_) QMessageBox::critical(window_, kApplicationTitle, Q(text));
}

void QtUi::SetBusyCursor(bool busy) {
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
  if (window_ != nullptr) window_->close();
}
