/*
 * Works out a controller's type number by searching its pages for short codes at bounded
 * positions. DetectTypeTask applies the support page rules first and turns to the register page
 * while the type is still 0. Both stages write straight into the caller's controllerType, so
 * findings made before a throwing fetch remain. DetectType drives the same coroutine for a plain
 * fetcher by wrapping it in a task.
 */
#include "status/DetectType.h"

#include <charconv>
#include <string>

#include "status/PageText.h"

namespace zvk {
namespace {

// Codes found at positions 1 to 10 do not count. A window cut at "Hardware" has that word in
// positions 1 to 8.
constexpr std::size_t kFirstCountingPosition = 11;
constexpr std::size_t kSupportWindow = 200;
constexpr std::size_t kRegisterWindow = 400;
constexpr std::size_t kInstalledWindow = 1000;
// Takes the place of the "Installed" position on a page without that word, so a board code at 501
// to 2999 still counts.
constexpr std::size_t kNoInstalledMark = 3000;
constexpr std::size_t kFirstBoardCodePosition = 501;

// Where the rules look: the text and the position before which a code counts.
struct Window {
  std::string text;
  std::size_t limit = 0;

  // With the limit at 0 this is false for every code, which is how a missing marker switches the
  // rules off.
  bool Holds(std::string_view code) const { return CodeInWindow(code, text, limit); }
};

// Sets a type by the memory size: `large` from 32 KiB, `small` from 16 to 31 KiB.
void SetByMemory(int& controllerType, int kib, int large, int small) {
  if (kib >= 32) {
    controllerType = large;
  } else if (kib >= 16) {
    controllerType = small;
  }
}

// Reads the support page anew; from here on the rules search all of it, up to "memory".
Task<void> MemoryRule(int& controllerType, const PageTask& fetch, Window& window, int large,
                      int small) {
  // The caller's window is replaced even when no size is found. Without "memory" the limit becomes
  // 0 and no later support rule can match.
  window.text = co_await fetch("/support.htm");
  window.limit = FindIn(window.text, "memory");
  if (window.limit == 0 || FindIn(window.text, "KiB") == 0) co_return;
  SetByMemory(controllerType, ParseMemorySize(window.text), large, small);
}

Task<void> SupportStage(int& controllerType, const PageTask& fetch) {
  Window window;
  window.text = co_await fetch("/support.htm");
  if (const std::size_t hardware = FindIn(window.text, "Hardware"); hardware != 0) {
    window.text = std::string(Cut(window.text, static_cast<long long>(hardware), kSupportWindow));
    window.limit = kSupportWindow;
  }
  // Later rules overwrite earlier ones, so the order below matters.
  if (window.Holds("J01")) controllerType = 16;
  if (window.Holds("J02")) co_await MemoryRule(controllerType, fetch, window, 14, 13);
  if (window.Holds("XA2")) controllerType = 8;
  if (window.Holds("J03")) controllerType = 6;
  if (window.Holds("XA1")) controllerType = 5;
  // A J03 finding (6) is kept beside X00, but if XA1 has replaced it with 5, the memory rule runs
  // and may overwrite that.
  if (controllerType != 6 && window.Holds("X00")) {
    co_await MemoryRule(controllerType, fetch, window, 4, 3);
  }
  // The array order is the precedence: a window with both XAC and XA9 ends as type 7.
  static constexpr std::pair<std::string_view, int> kLaterCodes[] = {
      {"XAC", 15}, {"J05", 9},  {"XA7", 10}, {"XAA", 11}, {"XAD", 12},
      {"XA6", 17}, {"XA8", 18}, {"XAB", 19}, {"XA5", 20}, {"XA9", 7}};
  for (const auto& [code, type] : kLaterCodes) {
    if (window.Holds(code)) controllerType = type;
  }
}

Task<void> RegisterStage(int& controllerType, const PageTask& fetch) {
  const std::string first = co_await fetch("/register.htm");
  if (const std::size_t version = FindIn(first, "Version</td>"); version != 0) {
    const Window window{std::string(Cut(first, static_cast<long long>(version), kRegisterWindow)),
                        kRegisterWindow};
    if (window.Holds("X00")) controllerType = 4;
    if (window.Holds("J05")) controllerType = 9;
    if (window.Holds("XA1")) controllerType = 5;
  }
  if (controllerType != 0) co_return;

  const std::string second = co_await fetch("/register.htm");
  std::size_t installed = FindIn(second, "Installed");
  if (installed == 0) installed = kNoInstalledMark;
  const std::size_t board = FindIn(second, "J00");
  // An absent board code has position 0 and fails the lower bound too.
  if (board < kFirstBoardCodePosition || board >= installed) co_return;
  const std::string_view memory = Cut(second, static_cast<long long>(installed), kInstalledWindow);
  if (FindIn(memory, "KiB") != 0) SetByMemory(controllerType, ParseMemorySize(memory), 4, 3);
}

}  // namespace

bool CodeInWindow(std::string_view code, std::string_view text, std::size_t limit) {
  const std::size_t at = FindIn(text, code);
  return at >= kFirstCountingPosition && at < limit;
}

int ParseMemorySize(std::string_view text) {
  const std::size_t kib = FindIn(text, "KiB");
  if (kib == 0) return 0;
  const auto at = static_cast<long long>(kib);
  // `at` is the position of the "K". For "128 KiB" the cut from at - 4 gives "128". For " 64 KiB"
  // it gives " 64", which starts with a blank, so the cut from at - 3 gives "64 ", trimmed to 64.
  std::string_view digits = Cut(text, at - 4, 3);
  if (digits.empty() || digits[0] < '0' || digits[0] > '9') digits = Cut(text, at - 3, 3);
  digits = TrimControlAndBlank(digits);
  // std::from_chars accepts no plus sign, so one is taken off first.
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The digits must be used up entirely: "6x4" gives 0, not 6.
  return error == std::errc() && end == digits.data() + digits.size() && !digits.empty() ? value
                                                                                         : 0;
}

// `fetch` is taken by value so that it stays in this coroutine's frame while the stages hold
// references to it. The caller's controllerType must live until the task ends.
Task<void> DetectTypeTask(int& controllerType, PageTask fetch) {
  if (controllerType == 1) co_return;
  co_await SupportStage(controllerType, fetch);
  if (controllerType == 0) co_await RegisterStage(controllerType, fetch);
}

void DetectType(int& controllerType, const PageFetcher& fetch) {
  RunToEnd(DetectTypeTask(controllerType, [&fetch](std::string_view path) -> Task<std::string> {
    co_return fetch(path);
  }));
}

}  // namespace zvk
