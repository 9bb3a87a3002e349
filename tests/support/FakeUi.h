#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/Control.h"
#include "app/Ui.h"

namespace zvk::test {

/// Records what the window shows and never waits: a sequence with seconds of pauses runs in
/// milliseconds. Everything lands in `events` in order ("dialog: ...", "pause 500", ...).
class FakeUi : public Ui {
 public:
  void ProcessEvents() override { ++processed; }
  void Pause(std::chrono::milliseconds duration) override {
    pauses.push_back(duration);
    events.push_back("pause " + std::to_string(duration.count()));
    if (onPause) onPause(duration);
  }
  void ErrorDialog(const std::string& text) override { Record(dialogs, "dialog: ", text); }
  void Message(const std::string& text) override { Record(messages, "message: ", text); }
  bool Ask(const std::string& text) override {
    Record(questions, "question: ", text);
    return answer;
  }
  void DefaultErrorBox(const std::string& text) override {
    Record(errorBoxes, "error box: ", text);
  }
  void SetBusyCursor(bool on) override { busy = on; }
  void Beep() override {
    ++beeps;
    events.push_back("beep");
  }
  void Focus(Control& control) override { focused = &control; }
  void Close() override {
    ++closes;
    if (onClose) onClose();
  }

  std::vector<std::string> events, dialogs, messages, questions, errorBoxes;
  std::vector<std::chrono::milliseconds> pauses;
  int processed = 0;
  int beeps = 0;
  int closes = 0;
  bool busy = false;
  bool answer = true;
  Control* focused = nullptr;
  std::function<void()> onClose;  ///< what the real window does on close: run its handler
  std::function<void(std::chrono::milliseconds)> onPause;  ///< time passing, for a test's clock

 private:
  void Record(std::vector<std::string>& list, const char* kind, const std::string& text) {
    list.push_back(text);
    events.push_back(kind + text);
  }
};

}  // namespace zvk::test
