// A bare Qt window of thirty widgets, the yardstick for the window's start: it says on standard
// error when it is on screen, and ends.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <iostream>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  for (int i = 0; i < 10; ++i) layout->addWidget(new QLineEdit(QString("field %1").arg(i)));
  for (int i = 0; i < 15; ++i) layout->addWidget(new QPushButton(QString("Button %1").arg(i)));
  for (int i = 0; i < 3; ++i) layout->addWidget(new QLabel(QString("Label %1").arg(i)));
  layout->addWidget(new QCheckBox("Check"));
  auto* status = new QStatusBar;
  status->showMessage("Ready");
  layout->addWidget(status);
  window.show();
  QTimer::singleShot(0, &window, [] {
    QCoreApplication::processEvents();
    std::cerr << "bare window drawn" << std::endl;
    QCoreApplication::exit(0);
  });
  return app.exec();
}
