// The main of the window's tests: Qt's widgets need a QApplication before the first test, and
// the tests draw offscreen so that they run without a display, unless a platform is named (the
// layout tests also run on X, under Xvfb).
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
