#pragma once

#include <QWidget>
#include <functional>
#include <map>

#include "app/Main.h"

/// The Qt face of TForm1: one widget per control at its place, kept in step with the control's
/// state, and the user's input handed back to the control or its handler. No rule lives here.
///
/// The window opens centred on the screen, its width fixed and its height between the design's
/// limits. It takes the desktop's font (never smaller than the design's 8 points) and scales
/// every place with it, so larger fonts and scale factors clip nothing. Text from the controller
/// that does not fit is elided at the right, with the whole text as tooltip.
class MainWindow : public QWidget {
 public:
  explicit MainWindow(zvk::TForm1& form, bool demo = false);

  /// The widget that shows a control, by the control's name.
  QWidget* WidgetOf(const std::string& name) const;

  /// How much larger than the design the window is laid out (1 at the design's font size).
  double LayoutScale() const { return scale_; }

  /// Runs when the window closes, after the window's close handler (which may still report a
  /// failed save).
  std::function<void()> onClose;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* MakeWidget(zvk::Control& control);
  void Show(const zvk::Control& control);
  void ShowText(const zvk::Control& control, QWidget* widget);
  void ShowColour(const zvk::Control& control, QWidget* widget);
  void DescribeAll();
  QRect Scaled(const zvk::Place& place) const;
  void ApplySizeLimits(QSize frame);
  void CentreOnScreen();
  int ElideWidth(const zvk::Control& control) const;
  void SetTabOrder();

  zvk::TForm1& form_;
  double scale_ = 1;
  QSize frame_;  // what the desktop's frame adds to the window's size
  bool placed_ = false;
  std::map<const zvk::Control*, QWidget*> widgets_;
};
