// The Qt window over TForm1, drawn off screen.
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cmath>
#include <cstdlib>

#include "MainWindow.h"
#include "QtUi.h"
#include "settings/JsonSettingsStore.h"
#include "support/FormFixture.h"
#include "support/TempDir.h"

namespace zvk {
namespace {

// Drives a real Qt window built over the form and checks both sides of it: what the widgets show,
// and what the form's controls hold or send. The base fixture supplies the form, a simulated
// controller whose state tests can change, and records of requests, messages, dialogs and beeps.
// Tests look widgets up by their control's name and act through key presses, clicks or the form
// itself; outlet details are checked after a status read. The tests at the end run the built
// program as a child process and judge it by its exit code, its output and the settings it saves.
class MainWindowTest : public test::FormFixture {
 protected:
  // The base is built first, so the form already exists when the window is made over it. A derived
  // fixture passes other command-line words here.
  explicit MainWindowTest(std::vector<std::string> arguments = {})
      : FormFixture(9, std::move(arguments)), window_(*form_) {
    // A child widget counts as visible only while its window is shown. Without this, checks for
    // visible buttons would fail and checks for hidden ones would pass for nothing.
    window_.show();
  }

  // Finds the widget of a control by name and casts it to W. A wrong name or type gives null and a
  // recorded failure, but the test goes on, so a caller that uses the result at once needs both to
  // be right.
  template <typename W>
  W* Widget(const std::string& name) {
    auto* widget = qobject_cast<W*>(window_.WidgetOf(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  // Being a member of the derived fixture, the window is destroyed before the base's form that it
  // refers to.
  MainWindow window_;
};

TEST_F(MainWindowTest, ControlsSitAtTheirPlacesWithTheirTexts) {
  const struct {
    const char* name;
    // x, y, width and height in the design's units, before scaling.
    QRect place;
  } places[] = {{"EdtURL", {86, 40, 130, 21}},
                {"SwitchButton3", {176, 155, 30, 22}},
                {"BtnGetStatus", {295, 381, 75, 25}},
                {"LabelHeading", {24, 93, 191, 13}},
                {"EdtScriptLine3", {241, 415, 30, 21}}};
  // The design's places, grown with the desktop's font when it is larger than the design's.
  const double scale = window_.LayoutScale();
  EXPECT_GE(scale, 1.0);
  const auto scaled = [scale](int value) { return static_cast<int>(std::lround(value * scale)); };
  for (const auto& p : places) {
    // The edges are scaled, not the width, so neighbours that touch in the design still touch. At
    // a scale of 1.25, EdtURL runs from 86, scaled to 108, up to 216, scaled to 270: 162 pixels,
    // where scaling the width of 130 would give 163. QRect takes the last pixel inside as its
    // corner, hence the -1.
    const QRect expected(QPoint(scaled(p.place.x()), scaled(p.place.y())),
                         QPoint(scaled(p.place.x() + p.place.width()) - 1,
                                scaled(p.place.y() + p.place.height()) - 1));
    EXPECT_EQ(window_.WidgetOf(p.name)->geometry(), expected) << p.name;
  }

  const QRect bar = window_.WidgetOf("StatusBar")->geometry();
  EXPECT_EQ(bar.top(), scaled(443));
  EXPECT_EQ(bar.width(), window_.width()) << "the status line runs the window's whole width";
  EXPECT_EQ(window_.windowTitle(), "ZQN ZVKR/WQM Switcher");
  // pixelSize() is -1 for a font whose size was set in points; QFontInfo then gives the pixel size
  // really used.
  EXPECT_GE(window_.font().pixelSize() > 0 ? window_.font().pixelSize()
                                           : QFontInfo(window_.font()).pixelSize(),
            11)
      << "never smaller than the design's font";
  EXPECT_EQ(Widget<QPushButton>("BtnGetStatus")->text(), "&Get Status");
  EXPECT_TRUE(Widget<QPushButton>("BtnGetStatus")->isDefault());
  EXPECT_EQ(Widget<QLineEdit>("EdtURL")->toolTip(), "Enter the IP address of the ZVKR");
  EXPECT_EQ(Widget<QLineEdit>("EdtPassword")->echoMode(), QLineEdit::Password);
  EXPECT_EQ(Widget<QLineEdit>("EdtScriptLine1")->text(), "002");
  EXPECT_TRUE(Widget<QLabel>("LblZvkType")->font().bold());
  // No status has been read yet; a read makes this button visible.
  EXPECT_FALSE(Widget<QToolButton>("CycleButton1")->isVisible());
  EXPECT_FALSE(Widget<QCheckBox>("CbxInvertState")->isVisible());
  // Started without -ZQN, the form keeps this button hidden; AdministrativeWindowTest checks the
  // other case.
  EXPECT_FALSE(Widget<QPushButton>("BtnResetAll")->isVisible());
}

// The outer window: centred on the screen, 400 wide and 420 to 500 high at the design's size
// (scaled with the layout), the frame the desktop draws included; the controls keep their
// places whatever height the user gives it.
TEST_F(MainWindowTest, TheWindowOpensCentredWithinItsLimits) {
  QTest::qWait(50);  // the frame is known once the window is on screen
  const double scale = window_.LayoutScale();
  const auto scaled = [scale](int value) { return static_cast<int>(std::lround(value * scale)); };
  // Qt's minimum and maximum sizes leave the frame out, while the limits checked here are for the
  // outer window, so the frame's share is added back.
  const QSize frame = window_.frameGeometry().size() - window_.size();
  EXPECT_EQ(window_.minimumWidth(), window_.maximumWidth());
  EXPECT_EQ(window_.minimumWidth() + frame.width(), scaled(400));
  EXPECT_EQ(window_.minimumHeight() + frame.height(), scaled(420));
  EXPECT_EQ(window_.maximumHeight() + frame.height(), scaled(500));
  EXPECT_EQ(window_.frameGeometry().width(), scaled(400));

  const QRect screen = window_.screen()->availableGeometry();
  // Centres are whole pixels, so an odd difference between the two sizes can leave them one apart.
  EXPECT_LE(std::abs(window_.frameGeometry().center().x() - screen.center().x()), 1);
  EXPECT_LE(std::abs(window_.frameGeometry().center().y() - screen.center().y()), 1);

  const QRect getStatus = window_.WidgetOf("BtnGetStatus")->geometry();
  // One height above the maximum, one below the minimum and one meant to lie between them. Each
  // resize also asks for 100 more in width, which must be refused because the minimum and maximum
  // widths are equal.
  for (const int height : {1000, 10, scaled(450)}) {
    window_.resize(window_.width() + 100, height);
    EXPECT_GE(window_.height(), window_.minimumHeight());
    EXPECT_LE(window_.height(), window_.maximumHeight());
    EXPECT_EQ(window_.width(), window_.minimumWidth());
    EXPECT_EQ(window_.WidgetOf("BtnGetStatus")->geometry(), getStatus);
  }
}

TEST_F(MainWindowTest, PortTakesDigitsOnlyAndTypingReachesTheControl) {
  auto* port = Widget<QLineEdit>("EdtPort");
  port->clear();
  // The letter is dropped and the digit after it still counts, so four keys leave "808". The
  // form's control is read, not the widget, to show that typing is passed on.
  QTest::keyClicks(port, "80a8");
  EXPECT_EQ(form_->EdtPort.Text(), "808");
}

// A line field shows exactly what is sent and saved: typed keys, what shows, what goes out.
TEST_F(MainWindowTest, LineFieldsShowWhatTheySend) {
  // A fourth digit is dropped ("0079" stays "007"), letters and spaces are skipped, and the arrow
  // key leaves the text alone.
  const struct {
    std::vector<int> keys;  // a key, or a character's code
    const char* shown;
  } cases[] = {
      {{'1', Qt::Key_Right, '2'}, "12"}, {{'1', '2', 'a'}, "12"},
      {{'0', '0', '7', '9'}, "007"},     {{'1', ' ', '2'}, "12"},
      {{'5', Qt::Key_Backspace}, ""},
  };
  // The status is read before the script runs, since the check on the first recorded target
  // expects the script's own request there.
  ReadStatusThenForget();
  auto* line = Widget<QLineEdit>("EdtScriptLine2");
  for (const auto& c : cases) {
    line->setFocus();
    // Both the widget and its control are emptied, so that no digits from the case before are left
    // on either side.
    line->clear();
    form_->EdtScriptLine2.SetText("");
    for (const int key : c.keys) {
      // Character codes lie below 128 and Qt's special keys far above: '1' is 49 and is typed as
      // text, while Qt::Key_Right is 0x01000014 and is sent as a key.
      if (key < 128) {
        QTest::keyClicks(line, QString(QChar(key)));
      } else {
        QTest::keyClick(line, static_cast<Qt::Key>(key));
      }
    }
    EXPECT_EQ(line->text().toStdString(), c.shown);
    EXPECT_EQ(form_->EdtScriptLine2.Text(), c.shown);
  }
  line->setText("");
  // Two digits go out as typed, without a zero in front: "12" gives run12, not run012.
  QTest::keyClicks(line, "12");
  form_->Click(form_->BtnRunScript2);
  EXPECT_EQ(Targets().front(), "/script?run12=run");

  // Set from outside the keyboard (an assistive client, a paste), a field still refuses what it
  // cannot hold, and shows what it holds.
  auto* third = Widget<QLineEdit>("EdtScriptLine3");
  // The text is refused whole, not cut down to "12", and the field returns to the "015" it held.
  // setText() does not emit textEdited, so a window listening to that signal alone would miss such
  // a change.
  third->setText("12a");
  EXPECT_EQ(third->text(), "015");
  EXPECT_EQ(form_->EdtScriptLine3.Text(), "015");
  auto* port = Widget<QLineEdit>("EdtPort");
  port->setText("80a");
  EXPECT_EQ(form_->EdtPort.Text(), std::to_string(sim_.Port()));
  EXPECT_EQ(port->text().toStdString(), std::to_string(sim_.Port()));
  Widget<QLineEdit>("EdtUser")->setText("operator");
  EXPECT_EQ(form_->EdtUser.Text(), "operator") << "a text set into a field reaches its control";
}

// The states a person must read at a glance, checked through the widgets' properties.
TEST_F(MainWindowTest, EveryStateReadsAsWhatItIs) {
  // The simulator counts outlets from 0: index 7 is outlet 8 on the panel and index 1 is outlet 2.
  sim_.Controller().Modify([](sim::SimState& s) {
    s.outlets[7].locked = true;
    s.outlets[1].name = "A name of twenty-seven char";
  });
  std::string modelWhileReading;
  // This first read gives the model label its caption; the second one, below, samples the label
  // while the read is under way.
  form_->Click(form_->BtnGetStatus);
  http_.SetKeepResponsive(
      [&] { modelWhileReading = Widget<QLabel>("LblZvkType")->text().toStdString(); });
  form_->Click(form_->BtnGetStatus);
  // The callback refers to a local of this test, so it is taken out before that local can go.
  http_.SetKeepResponsive(nullptr);
  EXPECT_EQ(modelWhileReading, "Larkspur Switch IV") << "the model label keeps its caption";

  auto* locked = Widget<QToolButton>("SwitchButton8");
  EXPECT_FALSE(locked->isEnabled());
  // The colour is asked for in the Disabled group because that is the one a disabled button is
  // drawn with.
  EXPECT_NE(locked->palette().color(QPalette::Disabled, QPalette::ButtonText), QColor(0xFF0000))
      << "a locked outlet does not wear the enabled colour";
  EXPECT_EQ(locked->toolTip(),
            "This outlet is locked: the controller does not let it be switched.");
  EXPECT_EQ(locked->accessibleName(), "Outlet 8, Spare, off, locked");
  EXPECT_EQ(Widget<QToolButton>("CycleButton8")->text(), "Locked");
  EXPECT_FALSE(Widget<QToolButton>("CycleButton8")->isEnabled());
  EXPECT_EQ(Widget<QToolButton>("SwitchButton1")->accessibleName(), "Outlet 1, Web server, on");
  EXPECT_EQ(Widget<QToolButton>("CycleButton1")->accessibleName(), "Cycle Outlet 1, Web server");

  auto* longName = Widget<QLabel>("Label2");
  EXPECT_LE(longName->geometry().right(), Widget<QToolButton>("SwitchButton2")->x())
      << "a long name stops short of its switch button";
  EXPECT_LE(longName->fontMetrics().horizontalAdvance(longName->text()), longName->width());
  // Whether the name has to be shortened depends on the font in use, so the tool tip is required
  // only when the label does not show the name whole.
  if (longName->text() != "A name of twenty-seven char") {
    EXPECT_EQ(longName->toolTip(), "A name of twenty-seven char");
  }

  const std::string failure =
      "Cannot connect to the controller at 127.0.0.1 port 1: the connection was refused, and "
      "this sentence goes on well past the width of the window.";
  form_->StatusBar.SetText(failure);
  auto* bar = Widget<QLabel>("StatusBar");
  // U+2026 is the single ellipsis character. The shortened line ends with it, and the tool tip
  // keeps the full sentence.
  EXPECT_TRUE(bar->text().endsWith(QChar(0x2026))) << bar->text().toStdString();
  EXPECT_EQ(bar->toolTip().toStdString(), failure);
}

// Reset questions warn, hold their question alone, and take No unless Yes is chosen.
TEST_F(MainWindowTest, ResetQuestionsDefaultToNo) {
  QtUi ui;
  ui.SetWindow(&window_);
  // These start with values other than the expected ones, so a callback that never ran would fail
  // the checks.
  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString text, detail = "unset";
  // Ask() blocks in the box's own event loop, so the answer is queued beforehand: the timer fires
  // inside that loop, when the box is the active modal widget.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    defaultButton = box->standardButton(box->defaultButton());
    icon = box->icon();
    text = box->text();
    detail = box->informativeText();
    QTest::keyClick(box, Qt::Key_Return);  // Enter takes the default
  });
  EXPECT_FALSE(ui.Ask("Reset all settings to default?"));
  EXPECT_EQ(defaultButton, QMessageBox::No);
  EXPECT_EQ(icon, QMessageBox::Warning);
  EXPECT_EQ(text, "Reset all settings to default?");
  EXPECT_EQ(detail, "");
}

// A plain message (a refused login, a failed reset post) carries no icon, as it never did.
TEST_F(MainWindowTest, PlainMessagesCarryNoIcon) {
  QtUi ui;
  ui.SetWindow(&window_);
  // Starts as Warning because NoIcon is the expected result.
  QMessageBox::Icon icon = QMessageBox::Warning;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    icon = box->icon();
    QTest::keyClick(box, Qt::Key_Return);
  });
  ui.Message("Invalid username or password");
  EXPECT_EQ(icon, QMessageBox::NoIcon);
}

// Tab reaches the outlet buttons in panel order, and Space presses them.
TEST_F(MainWindowTest, TheOutletButtonsAnswerTheKeyboard) {
  // focusWidget() is null while no window of the application is active, and activation arrives
  // through the event loop, so the test waits for it before following the focus.
  QApplication::setActiveWindow(&window_);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
  ReadStatusThenForget();
  auto* allOff = Widget<QPushButton>("BtnAllOff");
  allOff->setFocus(Qt::TabFocusReason);
  QTest::keyClick(allOff, Qt::Key_Tab);
  auto* first = Widget<QToolButton>("SwitchButton1");
  EXPECT_EQ(QApplication::focusWidget(), first);
  QTest::keyClick(first, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), Widget<QToolButton>("CycleButton1"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), Widget<QToolButton>("SwitchButton2"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  // front() on an empty list is undefined, so the test stops here if no request went out.
  ASSERT_FALSE(Targets().empty());
  // The request names outlet 2, so Space went to the button that Tab had reached.
  EXPECT_EQ(Targets().front(), "/outlet?2=OFF");
}

TEST_F(MainWindowTest, LeavingTheFirstLineFieldChecksIt) {
  QApplication::setActiveWindow(&window_);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
  auto* line = Widget<QLineEdit>("EdtScriptLine1");
  line->setFocus(Qt::OtherFocusReason);
  // The field already holds "002" and takes three characters at most; with the text selected, the
  // typed digits replace it instead of being dropped.
  line->selectAll();
  QTest::keyClicks(line, "128");
  // 128 is one past the range, yet the field accepts it while typing; the range is checked when
  // the focus leaves, with one message and one beep.
  ASSERT_EQ(form_->EdtScriptLine1.Text(), "128");
  QTest::keyClick(line, Qt::Key_Tab);
  EXPECT_EQ(ui_.messages, std::vector<std::string>{"Value must be 000 to 127"});
  EXPECT_EQ(ui_.beeps, 1);
}

// Return in a text field is meant to press the default button, and a single key press must cause
// exactly one status read.
TEST_F(MainWindowTest, EnterPressesGetStatusAndThePanelFollows) {
  auto* user = Widget<QLineEdit>("EdtUser");
  user->setFocus();
  QTest::keyClick(user, Qt::Key_Return);
  EXPECT_EQ(StatusReads(), 1);
  EXPECT_EQ(Widget<QLabel>("LabelControllerName")->text(), "Lab Rack A");
  EXPECT_EQ(Widget<QLabel>("LblZvkType")->text(), "Larkspur Switch IV");
  auto* first = Widget<QToolButton>("SwitchButton1");
  EXPECT_EQ(first->text(), "on");
  // The Active group is named because this test does not make the window active, and the current
  // group could be another.
  EXPECT_EQ(first->palette().color(QPalette::Active, QPalette::ButtonText), QColor(0x008000));
  EXPECT_TRUE(first->font().bold());
  EXPECT_TRUE(Widget<QToolButton>("CycleButton1")->isVisible());
  const double scale = window_.LayoutScale();
  // The width is the scaled right edge less the scaled left one. At a scale of 1.375 that is 371 -
  // 303 = 68, where scaling the design's 50 would give 69.
  EXPECT_EQ(Widget<QToolButton>("CycleButton1")->width(),
            std::lround(270 * scale) - std::lround(220 * scale));
  EXPECT_FALSE(Widget<QToolButton>("CycleButton5")->isVisible());
  EXPECT_EQ(Widget<QLabel>("StatusBar")->text(), "Ready");
}

// Text from the controller is data: markup in it is shown as it stands, never rendered (an
// image tag could make the window read any file, /dev/zero among them).
TEST_F(MainWindowTest, ControllerTextIsPlainTextEverywhere) {
  const std::string tag = "<img src=/zvk/none.png>";
  sim_.Controller().Modify([&](sim::SimState& s) {
    s.controllerName = "<b>Rack</b>";
    s.outlets[2].name = tag;
  });
  form_->Click(form_->BtnGetStatus);
  // The control must hold the tag unchanged; if it had been stripped on the way, the label checks
  // below would prove nothing.
  ASSERT_EQ(form_->Label(3).Text(), tag);
  for (const char* name : {"Label3", "LabelControllerName", "StatusBar", "LblZvkType"}) {
    // QLabel's default format guesses whether a text is markup, so a label showing controller text
    // has to be set to plain text.
    EXPECT_EQ(Widget<QLabel>(name)->textFormat(), Qt::PlainText) << name;
  }
  EXPECT_EQ(Widget<QLabel>("Label3")->text(), QString::fromStdString(tag));
  EXPECT_EQ(Widget<QLabel>("LabelControllerName")->text(), "<b>Rack</b>");
  EXPECT_EQ(
      NewMessageBox(&window_, QMessageBox::Critical, "<b>x</b>", QMessageBox::Ok)->textFormat(),
      Qt::PlainText);
}

// A failed save is shown while the window can still show it, not swallowed by the closing.
TEST_F(MainWindowTest, AFailedSaveIsShownBeforeTheWindowGoes) {
  test::TempDir dir;
  // An ordinary file stands where the store needs a directory, so the save fails whatever rights
  // the user running the test has.
  test::TempDir::Write(dir.Path() / "blocked", "");
  JsonSettingsStore blocked(dir.Path() / "blocked");
  TForm1 form(ui_, http_, "zvk-switcher", {}, &blocked, nullptr);
  MainWindow window(form);
  // The callback notes how many dialogs had been shown when the window closed. It must be 1: 0
  // would mean that the failure came too late, and 99 that the callback never ran.
  std::size_t dialogsWhenClosed = 99;
  window.onClose = [&] { dialogsWhenClosed = ui_.dialogs.size(); };
  window.show();
  form.LoadSettings();
  window.close();
  EXPECT_EQ(ui_.dialogs, std::vector<std::string>{"Failed to set data for 'User' - Save Settings"});
  EXPECT_EQ(dialogsWhenClosed, 1u);
}

TEST_F(MainWindowTest, AClickReachesItsHandler) {
  // With no password the handler answers with a dialog, which is enough to show that the click
  // reached it.
  form_->EdtPassword.SetText("");
  QTest::mouseClick(Widget<QPushButton>("BtnGetStatus"), Qt::LeftButton);
  EXPECT_EQ(ui_.dialogs, std::vector<std::string>{"Please enter a password."});
}

TEST_F(MainWindowTest, RendersTheWholeWindow) {
  QTest::mouseClick(Widget<QPushButton>("BtnGetStatus"), Qt::LeftButton);
  const QImage image = window_.grab().toImage();
  EXPECT_EQ(image.size(), window_.size());
  const QRgb corner = image.pixel(0, 0);
  int differing = 0;
  // Every fourth pixel in both directions is compared with the corner, taken as background. A
  // window of 400 by 440 gives 100 x 110 = 11,000 samples, of which more than 500 must differ; an
  // empty window would give almost none.
  for (int y = 0; y < image.height(); y += 4) {
    for (int x = 0; x < image.width(); x += 4) differing += image.pixel(x, y) != corner ? 1 : 0;
  }
  EXPECT_GT(differing, 500) << "the controls were drawn";
  // With ZVK_SCREENSHOT set to a path the picture is kept there for a person to look at; the test
  // does not depend on it.
  if (const char* path = std::getenv("ZVK_SCREENSHOT")) image.save(path);
}

// Starts the form with -ZQN, the word that brings out the reset buttons which MainWindowTest
// expects to be hidden.
class AdministrativeWindowTest : public MainWindowTest {
 protected:
  AdministrativeWindowTest() : MainWindowTest({"-ZQN"}) {}
};

TEST_F(AdministrativeWindowTest, ShowsTheResetButtons) {
  EXPECT_TRUE(Widget<QPushButton>("BtnResetAll")->isVisible());
  EXPECT_TRUE(Widget<QPushButton>("BtnResetNames")->isVisible());
  EXPECT_EQ(Widget<QPushButton>("BtnResetNames")->toolTip(), "Reset Outlet Names to default");
}

// The real program, ended by SIGTERM once it has started: its window closes the normal way and
// saves the settings; an error goes to standard error, where a logout cannot wait for a click.
struct Terminated {
  // The text of the settings file, read after the program has ended.
  std::string saved;
  std::string errors;
};

// Runs the program with its own settings directory, ends it and returns what it left behind. The
// checks inside hold for every caller: even a run whose save fails must end normally with 0. A run
// takes at least two seconds because of the wait.
Terminated RunAndTerminate(const std::filesystem::path& configHome,
                           const QStringList& arguments = {}) {
  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  // Keeps the run away from the real settings of the user who starts the tests.
  environment.insert("XDG_CONFIG_HOME", QString::fromStdString(configHome.string()));
  // The socket does not exist, so the run neither depends on the desktop's session bus nor reaches
  // it.
  environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zvk-test-bus");
  program.setProcessEnvironment(environment);
  program.start(ZVK_SWITCHER_PATH, arguments);
  EXPECT_TRUE(program.waitForStarted());
  QTest::qWait(2000);  // let it load its settings; a signal before that saves nothing
  program.terminate();
  EXPECT_TRUE(program.waitForFinished(20000));
  // A process killed by the signal would be reported as CrashExit, so a normal exit shows that the
  // program handled SIGTERM itself.
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
  return {test::TempDir::Read(configHome / "Halvorn, Inc." / "ZVK Switcher.json"),
          program.readAllStandardError().toStdString()};
}

// Without any display: asking for help or the version must not need one.
TEST(ProgramTest, HelpAndVersionNeedNoDisplay) {
  for (const char* argument : {"--version", "--help"}) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) environment.remove(name);
    // With the xcb platform and no display, Qt cannot start a graphical application, so an exit
    // code of 0 shows that these words are answered before one is needed.
    environment.insert("QT_QPA_PLATFORM", "xcb");
    program.setProcessEnvironment(environment);
    program.start(ZVK_SWITCHER_PATH, {argument});
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitCode(), 0) << argument;
    const std::string out = program.readAllStandardOutput().toStdString();
    // Comparing with a std::string compares the text; two plain char pointers would compare
    // addresses.
    EXPECT_TRUE(out.starts_with(argument == std::string("--help") ? "Usage: zvk-switcher"
                                                                  : "zvk-switcher 0."))
        << out;
  }
}

// A first run without a display is told so in the program's words, not Qt's.
TEST(ProgramTest, NoDisplayIsASentence) {
  for (const QStringList& arguments : {QStringList{}, QStringList{"--demo"}}) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes too: if the tests run with it set to offscreen, the program would
    // inherit it and start without a display.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
      environment.remove(name);
    }
    program.setProcessEnvironment(environment);
    program.start(ZVK_SWITCHER_PATH, arguments);
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitCode(), 2);
    // The whole output is compared, so a single extra line from Qt would fail the test.
    EXPECT_EQ(program.readAllStandardError().toStdString(),
              "zvk-switcher: no display was found: set DISPLAY or WAYLAND_DISPLAY, or use zvk on "
              "the command line.\n");
  }
}

// Any word that is not one of the program's opens the window all the same: it is noted on
// standard error, the window runs its whole life (its close saves the settings), and the
// program ends with 0.
TEST(ProgramTest, AnyOtherWordOpensTheWindow) {
  // Three near misses of -ZQN (no dash, two dashes, one character more) and one unrelated option.
  for (const char* word : {"ZQN", "--ZQN", "-ZQN1", "--bogus"}) {
    test::TempDir config;
    const Terminated run = RunAndTerminate(config.Path(), {word});
    EXPECT_NE(run.saved.find("\"User\": \"admin\""), std::string::npos) << word;
    // (Qt's off-screen platform adds lines of its own about size hints.)
    const std::string note = "zvk-switcher: '" + std::string(word) +
                             "' is not an option of this program; the window opens without it.\n";
    EXPECT_TRUE(run.errors.starts_with(note)) << run.errors;
  }
}

TEST(ProgramTest, TerminationSavesTheSettingsOnce) {
  test::TempDir config;
  const Terminated run = RunAndTerminate(config.Path());
  EXPECT_NE(run.saved.find("\"User\": \"admin\""), std::string::npos) << run.saved;
  // The password must not be written to the settings file, under any key that contains "Pass".
  EXPECT_EQ(run.saved.find("Pass"), std::string::npos);
}

TEST(ProgramTest, AFailedSaveOnTerminationGoesToStandardError) {
  test::TempDir dir;
  // The settings directory is an ordinary file here, so nothing can be created below it and the
  // save on termination fails.
  test::TempDir::Write(dir.Path() / "blocked", "");
  const Terminated run = RunAndTerminate(dir.Path() / "blocked");
  // The same sentence that the window shows in a dialog, here with the program's name in front.
  EXPECT_NE(run.errors.find("zvk-switcher: Failed to set data for 'User' - Save Settings\n"),
            std::string::npos)
      << run.errors;
}

}  // namespace
}  // namespace zvk
