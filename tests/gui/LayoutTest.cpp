// The window at the desktop's font sizes and scale factors: nothing clips, nothing overlaps.
// CTest runs it at QT_SCALE_FACTOR 1, 1.5 and 2, offscreen and on X under Xvfb, and keeps a
// screenshot of each in the build folder (ZVK_SCREENSHOT_DIR).
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <cstdlib>

#include "MainWindow.h"
#include "support/FormFixture.h"

namespace zvk {
namespace {

class LayoutTest : public test::FormFixture, public ::testing::WithParamInterface<int> {
 protected:
  // A relay model (the invert box shows) in the administrative mode (the reset buttons show).
  LayoutTest() : FormFixture(13, {"-ZQN"}) {
    sim_.Controller().Modify([](sim::SimState& s) {
      s.controllerName = "The big rack in the back room, row three";
      s.outlets[0].name = "Twenty-seven characters!!!";
      s.outlets[7].locked = true;
    });
  }
};

// Every pair of visible controls, and every text in the room it has.
void ExpectNothingClipsOrOverlaps(const MainWindow& window, const std::string& at) {
  std::vector<QWidget*> shown;
  for (QWidget* w : window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (w->isVisible() && !w->objectName().isEmpty()) shown.push_back(w);
  }
  for (std::size_t i = 0; i < shown.size(); ++i) {
    for (std::size_t j = i + 1; j < shown.size(); ++j) {
      EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
          << at << ": " << shown[i]->objectName().toStdString() << " overlaps "
          << shown[j]->objectName().toStdString();
    }
    EXPECT_TRUE(window.rect().contains(shown[i]->geometry()))
        << at << ": " << shown[i]->objectName().toStdString() << " leaves the window";
    QString text;
    if (auto* label = qobject_cast<QLabel*>(shown[i])) text = label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(shown[i])) text = button->text().remove('&');
    if (qobject_cast<QCheckBox*>(shown[i]) || text.isEmpty()) continue;
    const int room = shown[i]->contentsRect().width() - (qobject_cast<QLabel*>(shown[i]) ? 0 : 4);
    EXPECT_LE(shown[i]->fontMetrics().horizontalAdvance(text), room)
        << at << ": the text of " << shown[i]->objectName().toStdString() << " is clipped";
  }
}

TEST_P(LayoutTest, NothingClipsOrOverlaps) {
  const QFont desktop = QApplication::font();
  QFont font = desktop;
  font.setPixelSize(GetParam());
  QApplication::setFont(font);
  {
    MainWindow window(*form_);
    window.show();
    form_->Click(form_->BtnGetStatus);
    ASSERT_EQ(form_->ControllerType, 13);
    ASSERT_TRUE(form_->CbxInvertState.Visible());
    const std::string at = std::to_string(GetParam()) + " px, scale " +
                           qEnvironmentVariable("QT_SCALE_FACTOR", "1").toStdString();
    ExpectNothingClipsOrOverlaps(window, at);
    const QString folder = qEnvironmentVariable("ZVK_SCREENSHOT_DIR");
    if (!folder.isEmpty() && GetParam() == 12) {
      window.grab().save(folder + "/window-" + QGuiApplication::platformName() + "-" +
                         qEnvironmentVariable("QT_SCALE_FACTOR", "1") + "x.png");
    }
  }
  QApplication::setFont(desktop);
}

// The window as --demo shows it, for the README: docs/screenshot.png is this one, from Xvfb at
// scale 1.
class DemoScreenshotTest : public test::FormFixture {};

TEST_F(DemoScreenshotTest, TheDemoAsItOpens) {
  ConnectTo("127.0.0.1", std::to_string(sim_.Port()));
  MainWindow window(*form_, true);
  window.show();
  form_->Click(form_->BtnGetStatus);
  ASSERT_EQ(form_->LblZvkType.Text(), "Larkspur Switch IV");
  EXPECT_FALSE(form_->CbxInvertState.Visible()) << "no relay model, no invert box";
  ExpectNothingClipsOrOverlaps(window, "the demo");
  const QString folder = qEnvironmentVariable("ZVK_SCREENSHOT_DIR");
  if (!folder.isEmpty()) {
    window.grab().save(folder + "/demo-" + QGuiApplication::platformName() + "-" +
                       qEnvironmentVariable("QT_SCALE_FACTOR", "1") + "x.png");
  }
}

// The design's size (and below it), a common desktop size, and large ones.
INSTANTIATE_TEST_SUITE_P(FontSizes, LayoutTest, ::testing::Values(9, 11, 12, 16, 22),
                         [](const ::testing::TestParamInfo<int>& size) {
                           return std::to_string(size.param) + "px";
                         });

}  // namespace
}  // namespace zvk
