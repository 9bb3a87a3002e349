#pragma once

#include <QWidget>
#include <functional>
#include <map>

#include "app/Main.h"

/// The Qt face of TForm1: one widget per control at its place, kept in step with the control's
/// state, and the user's input handed back to the control or its handler. No rule lives here.
class MainWindow : public QWidget {
 public:
  explicit MainWindow(zvk::TForm1& form, bool demo = false);

  /// The widget that shows a control, by the control's name.
  QWidget* WidgetOf(const std::string& name) const;

  /// Runs when the window closes, after the window's close handler (which may still report a
  /// failed save).
  std::function<void()> onClose;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* MakeWidget(zvk::Control& control);
  void Show(const zvk::Control& control);
  void SetTabOrder();

  zvk::TForm1& form_;
  std::map<const zvk::Control*, QWidget*> widgets_;
};
