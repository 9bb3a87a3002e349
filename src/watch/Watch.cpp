/*
 * Decides what a watch does after each probe and keeps the memory those decisions rest on. Judge
 * sends a success to Passed and takes a failure through grace, giving up, the failure count, the
 * reasons to hold back and the cycle limit before it answers with a cycle. It switches nothing
 * itself: the outcome of a cycle comes back through CycleEnded, which starts the grace time.
 * MemoriesJson and ParseMemories turn the memories into text and back, and Carried decides whether
 * a kept one still fits its watch. The current time is passed in by the caller.
 */
#include "watch/Watch.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace zvk::watch {
namespace {

using std::chrono::milliseconds;

// "1h", "5m", "30s", "1.5s": as a person would write the time in the file.
std::string DurationText(milliseconds time) {
  const long long ms = time.count();
  // The largest unit that divides the time evenly is used: 90,000 ms is no whole number of minutes
  // and gives "90s", while 0 gives "0h".
  if (ms % 3'600'000 == 0) return std::to_string(ms / 3'600'000) + "h";
  if (ms % 60'000 == 0) return std::to_string(ms / 60'000) + "m";
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + "s";
  return std::to_string(ms) + "ms";
}

std::string Times(std::uint64_t n) { return n == 1 ? "once" : std::to_string(n) + " times"; }

// The end is exclusive: a probe judged exactly at graceUntil is already outside the grace time.
bool InGrace(const WatchMemory& memory, Clock::time_point now) {
  return memory.graceUntil && now < *memory.graceUntil;
}

Decision Passed(WatchMemory& memory, Clock::time_point now) {
  Decision decision;
  if (memory.gaveUp) {
    decision.say = "its probe passes again: the watch has stopped giving up and watches again.";
  } else if (memory.state == WatchState::Grace || memory.state == WatchState::Cycling) {
    decision.say = "the device answers again after its cycle.";
  }
  // The list of cycles is left alone here. A device that comes back after each cycle and fails
  // again therefore still uses up maxCycles.
  memory.state = WatchState::Ok;
  memory.failuresInARow = 0;
  memory.lastProbeFailed = false;
  memory.gaveUp = false;
  memory.graceUntil.reset();
  memory.heldBackFor.clear();
  memory.lastSuccess = now;
  return decision;
}

long long Millis(Clock::time_point t) {
  return std::chrono::duration_cast<milliseconds>(t.time_since_epoch()).count();
}
Clock::time_point FromMillis(long long ms) { return Clock::time_point(milliseconds(ms)); }

}  // namespace

// These words are also what the state file holds, and ParseMemories compares against them, so
// renaming one makes older files lose that state.
std::string_view StateName(WatchState state) {
  switch (state) {
    case WatchState::Ok:
      return "ok";
    case WatchState::Failing:
      return "failing";
    case WatchState::Cycling:
      return "cycling";
    case WatchState::Grace:
      return "grace";
    case WatchState::GaveUp:
      return "gave_up";
    case WatchState::HeldBack:
      return "held_back";
  }
  return "ok";
}

ProbeTarget ParseProbe(std::string_view probe) {
  const auto rest = [&](std::string_view scheme) { return probe.substr(scheme.size()); };
  const auto hostPort = [](std::string_view text) {
    // The last colon divides host from port, so "[::1]:22" has port 22.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size() ||
        text.find_first_of("/?#@ ") != std::string_view::npos) {
      return false;
    }
    const std::string_view port = text.substr(colon + 1);
    // The length and digit tests must come before std::stoi, which would throw on letters or on a
    // number too large for int. "70000" passes them and fails the range.
    return port.size() <= 5 &&
           std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
           std::stoi(std::string(port)) >= 1 && std::stoi(std::string(port)) <= 65535;
  };
  // The length is given because the literal begins with a NUL; without it the view would be empty
  // and nothing would be rejected.
  if (probe.find_first_of(std::string_view("\0\r\n\t ", 5)) != std::string_view::npos) {
    throw std::invalid_argument("a probe holds no spaces or control characters.");
  }
  if (probe.starts_with("tcp://")) {
    if (!hostPort(rest("tcp://"))) {
      throw std::invalid_argument("a tcp:// probe names a host and a port: tcp://10.0.0.1:22.");
    }
    return {true, "http://" + std::string(rest("tcp://")) + "/"};
  }
  if (probe.starts_with("http://") || probe.starts_with("https://")) {
    const std::string_view after = probe.substr(probe.find("//") + 2);
    if (after.empty() || after.front() == '/' || after.front() == ':') {
      throw std::invalid_argument("an http:// or https:// probe names a host: http://10.0.0.1/.");
    }
    return {false, std::string(probe)};
  }
  if (probe.starts_with("ping://")) {
    throw std::invalid_argument(
        "ping:// is not offered: an echo request takes privileges zvkd does not hold; probe a "
        "port the device serves with tcp://HOST:PORT instead.");
  }
  throw std::invalid_argument("a probe is tcp://HOST:PORT, http://... or https://....");
}

// The first reason that applies is the one given; an empty text in the circumstances means that
// reason is absent. Judge compares the sentence with the last one, so its wording decides what
// counts as news.
std::string WhyHoldBack(const std::string& name, const Circumstances& c) {
  const std::string start = name + " holds back: ";
  if (!c.controllerDown.empty()) {
    return start + c.controllerDown +
           " does not answer either, so the fault is upstream of the device; nothing is cycled.";
  }
  if (!c.outletLocked.empty()) {
    return start + c.outletLocked + " is locked; the controller keeps it as it is.";
  }
  if (!c.outletOff.empty()) {
    return start + c.outletOff + " is off; someone chose that, and the watch waits until it is on.";
  }
  if (!c.switching.empty()) {
    return start + c.switching + " is switching for another command or watch.";
  }
  // A lone watch is exempt, as its own failure would be 1 of 1. The share must be exceeded: at
  // 0.5, 2 of 4 failing watches pass and 3 of 4 hold back.
  if (c.allWatches >= 2 &&
      static_cast<double>(c.failingWatches) > c.outageShare * static_cast<double>(c.allWatches)) {
    return start + std::to_string(c.failingWatches) + " of " + std::to_string(c.allWatches) +
           " watches fail at once, which looks like an outage upstream, not the devices.";
  }
  return "";
}

Decision Judge(const WatchSettings& watch, WatchMemory& memory, const std::string& failure,
               const Circumstances& circumstances, Clock::time_point now) {
  if (failure.empty()) return Passed(memory, now);
  memory.lastProbeFailed = true;
  // This total includes failures during grace, which the count in a row below leaves out.
  ++memory.probeFailures;
  if (InGrace(memory, now)) {
    memory.state = WatchState::Grace;  // the device may still be booting
    return {};
  }
  memory.graceUntil.reset();
  ++memory.failuresInARow;
  // The run of failures goes on being counted, but no cycle follows until Passed or Reset clears
  // the flag.
  if (memory.gaveUp) {
    memory.state = WatchState::GaveUp;
    return {};
  }
  // With failures at 3, the first two end here and the third goes on.
  if (memory.failuresInARow < static_cast<std::uint32_t>(watch.failures)) {
    memory.state = WatchState::Failing;
    return {};
  }
  // The count in a row is kept, so every further failure asks again, and a cycle can follow as
  // soon as the reason is gone.
  if (const std::string why = WhyHoldBack(watch.name, circumstances); !why.empty()) {
    memory.state = WatchState::HeldBack;
    // A reason is reported once, not at each probe; a changed one, such as other numbers in the
    // outage sentence, is reported again.
    if (why == memory.heldBackFor) return {};
    memory.heldBackFor = why;
    return {Verdict::Nothing, why};
  }
  memory.heldBackFor.clear();
  // Old cycles must go before the size is compared. With `per` at one hour and now at 12:00, a
  // cycle from 11:00 is dropped and one from 11:01 still counts.
  std::erase_if(memory.cycles, [&](Clock::time_point t) { return t <= now - watch.per; });
  // With maxCycles at 3, a fourth cycle within the window is refused.
  if (memory.cycles.size() >= static_cast<std::size_t>(watch.maxCycles)) {
    memory.gaveUp = true;
    memory.state = WatchState::GaveUp;
    return {Verdict::GiveUp,
            watch.name + " gives up: cycling " + watch.outlet + " " + Times(memory.cycles.size()) +
                " within " + DurationText(watch.per) +
                " did not bring the device back; it cycles nothing until its probe passes again "
                "or a person resets it (zvk watch reset " +
                watch.name + ")."};
  }
  // The cycle is recorded when it is decided, so one that later fails counts towards the limit
  // too.
  memory.cycles.push_back(now);
  ++memory.cyclesTotal;
  memory.failuresInARow = 0;
  memory.state = WatchState::Cycling;
  return {Verdict::Cycle, watch.name + ": " + watch.probe + " failed " +
                              Times(static_cast<std::uint64_t>(watch.failures)) + " in a row (" +
                              failure + "); cycling " + watch.outlet + "."};
}

void CycleEnded(const WatchSettings& watch, WatchMemory& memory, bool ok, Clock::time_point now) {
  if (ok) {
    // Grace runs from the end of the cycle, not from the decision to start it.
    memory.graceUntil = now + watch.grace;
    memory.state = WatchState::Grace;
  } else {
    // One short of the limit, so the next failed probe leads to a new decision at once: with
    // failures at 3 the count becomes 2, then 3.
    memory.failuresInARow = static_cast<std::uint32_t>(watch.failures) - 1;
    memory.state = WatchState::Failing;
  }
}

std::string Reset(const WatchSettings& watch, WatchMemory& memory) {
  const bool wasGivenUp = memory.gaveUp;
  memory.gaveUp = false;
  memory.cycles.clear();
  memory.failuresInARow = 0;
  memory.heldBackFor.clear();
  memory.graceUntil.reset();
  // A cycle under way keeps its state, which CycleEnded settles later.
  if (memory.state != WatchState::Cycling) {
    memory.state = memory.lastProbeFailed ? WatchState::Failing : WatchState::Ok;
  }
  return watch.name + (wasGivenUp ? " was reset after giving up" : " was reset") +
         ": no cycles are counted against it, and it watches afresh.";
}

WatchMemory Carried(const WatchSettings& watch, std::optional<WatchMemory> kept,
                    Clock::time_point now) {
  // A changed outlet or probe makes the old counts and cycles meaningless for this watch, so it
  // starts afresh.
  if (kept && kept->outlet == watch.outlet && kept->probe == watch.probe) {
    return *kept;  // a cycle a stop cut short stays one: its outlets are switched back on
  }
  WatchMemory fresh;
  fresh.lastSuccess = now;
  fresh.outlet = watch.outlet;
  fresh.probe = watch.probe;
  return fresh;
}

std::string MemoriesJson(const std::map<std::string, WatchMemory>& memories) {
  nlohmann::json watches = nlohmann::json::object();
  for (const auto& [name, m] : memories) {
    nlohmann::json cycles = nlohmann::json::array();
    for (const auto t : m.cycles) cycles.push_back(Millis(t));
    watches[name] = {
        {"state", StateName(m.state)},
        {"failures_in_a_row", m.failuresInARow},
        {"last_probe_failed", m.lastProbeFailed},
        {"cycles", cycles},
        {"grace_until", m.graceUntil ? nlohmann::json(Millis(*m.graceUntil)) : nullptr},
        {"gave_up", m.gaveUp},
        {"last_success", Millis(m.lastSuccess)},
        {"probe_failures", m.probeFailures},
        {"cycles_total", m.cyclesTotal},
        {"held_back_for", m.heldBackFor},
        {"outlet", m.outlet},
        {"probe", m.probe}};
  }
  return nlohmann::json{{"version", 1}, {"watches", watches}}.dump(1) + "\n";
}

// at() throws for a missing field and get() for a wrong type, so one bad entry rejects the whole
// text and no partial map is returned.
std::map<std::string, WatchMemory> ParseMemories(std::string_view json) {
  std::map<std::string, WatchMemory> memories;
  try {
    const nlohmann::json root = nlohmann::json::parse(json);
    for (const auto& [name, w] : root.at("watches").items()) {
      WatchMemory m;
      const std::string state = w.at("state").get<std::string>();
      // An unknown state name is no error; the state keeps its default.
      for (const WatchState s : kEveryState) {
        if (StateName(s) == state) m.state = s;
      }
      m.failuresInARow = w.at("failures_in_a_row").get<std::uint32_t>();
      m.lastProbeFailed = w.at("last_probe_failed").get<bool>();
      for (const auto& t : w.at("cycles")) m.cycles.push_back(FromMillis(t.get<long long>()));
      if (!w.at("grace_until").is_null()) {
        m.graceUntil = FromMillis(w.at("grace_until").get<long long>());
      }
      m.gaveUp = w.at("gave_up").get<bool>();
      m.lastSuccess = FromMillis(w.at("last_success").get<long long>());
      m.probeFailures = w.at("probe_failures").get<std::uint64_t>();
      m.cyclesTotal = w.at("cycles_total").get<std::uint64_t>();
      m.heldBackFor = w.at("held_back_for").get<std::string>();
      m.outlet = w.at("outlet").get<std::string>();
      m.probe = w.at("probe").get<std::string>();
      memories[name] = std::move(m);
    }
  } catch (const nlohmann::json::exception& e) {
    // The library's exception is translated, so callers need to handle just std::invalid_argument
    // for malformed text.
    throw std::invalid_argument(std::string("it is not a state file of zvkd's watches (") +
                                e.what() + ").");
  }
  return memories;
}

}  // namespace zvk::watch
