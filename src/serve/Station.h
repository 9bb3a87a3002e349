#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audit/Audit.h"
#include "control/Connection.h"
#include "control/Switching.h"
#include "link/AsyncLink.h"
#include "link/Loop.h"
#include "serve/Readings.h"
#include "watch/Watch.h"

namespace zvk::serve {

/// A controller zvkd watches: its name in the controllers file, how to reach it, and the
/// outlets MQTT may switch on it (an outlet selection such as "1-4,Lamp"; empty: none).
struct Watched {
  std::string name;
  Connection connection;
  std::string commands;
};

/// What a probe is answered with: the controller's metrics, or why there are none.
struct ProbeAnswer {
  int status = 200;
  std::string text;
};
using AnswerProbe = std::function<void(ProbeAnswer)>;

/// What every station of a daemon shares.
struct StationContext {
  Loop& loop;
  std::chrono::milliseconds interval;
  /// After every reading or switch that changed what is known of the controller.
  std::function<void(const ControllerReading&)> changed;
  /// A sentence for the controller's error topic: a command refused, failed or half done.
  std::function<void(const std::string& controller, const std::string& sentence)> say;
  AuditTrail audit{"zvkd"};
  std::string commandUser;  ///< who the audit records name for MQTT's commands
  std::size_t probesWaiting = 0;
};

/// One controller's life in zvkd, on the daemon's loop: it is polled every interval, probes
/// share the read under way (or the last one, when it is fresh), and commands are switched in
/// turn, one thing at a time on one connection, so a small controller never sees two clients
/// of zvkd at once. Loop thread only.
class Station : public std::enable_shared_from_this<Station> {
 public:
  Station(StationContext& context, Watched watched, std::chrono::milliseconds firstPoll);
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  /// The task that runs the station until it leaves or the loop stops; it keeps `self` alive.
  static Task<void> Run(std::shared_ptr<Station> self);

  /// The file's new word on the controller (address, credentials, commands).
  void Take(Watched watched);
  /// The station leaves: its read is called off, its probes answered, its queued commands
  /// dropped; a switch under way ends first.
  void Leave();

  /// A probe that wants a reading by `deadline`. `answer` runs once, on the loop's thread.
  void Probe(std::uint64_t id, std::chrono::steady_clock::time_point deadline, AnswerProbe answer);
  /// The probe's client has left: it is answered no more, and a read that waits for nobody
  /// any more is called off.
  void Forget(std::uint64_t id);
  /// A command from MQTT: `outlets` is "1" to "8" or "all".
  void Switch(const std::string& outlets, OutletAction action);

  /// A switch of `outlets` (a selection as a person gives it: "3", "1-4", "router", "all")
  /// for a watch or a person, queued with the commands and recorded under `user`. A cycle with
  /// `offFor` is off, that long, then on; without, the controller's own cycle.
  struct Order {
    std::string outlets;
    OutletAction action = OutletAction::Cycle;
    std::string user;
    std::optional<std::chrono::milliseconds> offFor = std::nullopt;
    /// Runs once, on the loop: the result where the controller was reached, the failure where
    /// one was met, and the sentence saying the audit record is missing (empty when kept).
    std::function<void(const std::optional<SwitchResult>&, const std::optional<ControlError>&,
                       const std::string& unrecorded)>
        done;
  };
  void Carry(Order order);
  /// What a watch must know of `outlets` here before it cycles them: the controller down, an
  /// outlet off or locked, a switch under way or waiting.
  void Describe(const std::string& outlets, watch::Circumstances& circumstances) const;
  /// The outlet numbers a selection names by the last reading's names; empty where none is known.
  std::vector<int> Chosen(const std::string& outlets) const;

  const ControllerReading& Reading() const { return reading_; }

 private:
  using Clock = std::chrono::steady_clock;
  struct Waiter {
    std::uint64_t id;
    Clock::time_point deadline;
    std::chrono::milliseconds allowed;
    AnswerProbe answer;
    Loop::Bell* timer = nullptr;  // the task that answers it at its deadline
  };
  struct Command {
    std::string outlets;
    OutletAction action;
    std::optional<Order> order;  // a watch's or a person's
  };

  Task<void> ReadNow(bool forPoll);
  Task<void> SwitchNext();
  Task<std::optional<SwitchResult>> Perform(const Command& command,
                                            std::optional<ControlError>& failure);
  static Task<void> Expire(std::shared_ptr<Station> self, std::uint64_t id,
                           Clock::time_point deadline);
  void Store(ControllerReading reading);
  void AnswerWaiters();
  void Answer(std::list<Waiter>::iterator waiter, ProbeAnswer answer);
  void CallOffUnwantedRead();
  void ApplyCommands();
  ControlError Gone() const;
  std::string Refusal(const std::string& outlets, OutletAction action) const;

  StationContext& context_;
  Watched watched_;
  AsyncLink link_;
  Loop::Bell bell_;
  ControllerReading reading_;
  Clock::time_point nextPoll_;
  Clock::time_point lastReadEnd_;
  bool reading_now_ = false;  // a read is under way
  bool readForPoll_ = false;
  bool calledOff_ = false;  // the read under way was called off: it tells nothing
  bool switching_ = false;
  bool leaving_ = false;
  std::list<Waiter> waiters_;
  std::vector<Command> commands_;  // few, and none most of the time: no memory kept for them
  std::string namesSeen_;          // the outlet names the commandable outlets were worked out for
};

}  // namespace zvk::serve
