#include "serve/Station.h"

#include <algorithm>
#include <sstream>

#include "control/Failure.h"
#include "link/CodePage.h"
#include "outlets/OutletList.h"
#include "serve/Log.h"
#include "serve/Metrics.h"
#include "status/ModelTable.h"

namespace zvk::serve {
namespace {

using std::chrono::milliseconds;

// A probe this soon after a read ended gets that read: a client that asks a thousand times a
// second costs the controller one request a second at most.
constexpr milliseconds kFresh{1000};
// Probes that may wait for one controller, and for all of them together; more are refused.
constexpr std::size_t kMostWaitersHere = 64;
constexpr std::size_t kMostWaiters = 1024;
// Commands that may wait for one controller; a later one for the same outlets replaces one
// not yet sent.
constexpr std::size_t kMostCommands = 16;

std::string OutletText(const std::string& outlets) {
  return outlets == "all" ? "all outlets" : "outlet " + outlets;
}

}  // namespace

Station::Station(StationContext& context, Watched watched, milliseconds firstPoll)
    : context_(context),
      watched_(std::move(watched)),
      // A small controller may serve one connection at a time: never hold one between requests.
      link_(context.loop, AsyncLink::Connections::ClosedAfterEachRequest),
      bell_(context.loop),
      nextPoll_(Clock::now() + firstPoll) {
  reading_.name = watched_.name;
  reading_.address = watched_.connection.Url("/", false);
  SeedCounters(reading_, !watched_.commands.empty());
}

Task<void> Station::Run(std::shared_ptr<Station> self) {
  Station& s = *self;
  while (!s.leaving_ && !s.context_.loop.Stopping()) {
    if (!s.commands_.empty()) {
      co_await s.SwitchNext();
      continue;
    }
    const auto now = Clock::now();
    if (now >= s.nextPoll_) {
      co_await s.ReadNow(true);
      continue;
    }
    if (!s.waiters_.empty()) {
      if (s.reading_.read && now < s.lastReadEnd_ + kFresh) {
        s.AnswerWaiters();
      } else {
        co_await s.ReadNow(false);
      }
      continue;
    }
    if (!co_await s.bell_.Wait(s.nextPoll_)) break;
  }
  while (!s.waiters_.empty()) {
    s.Answer(s.waiters_.begin(),
             {503, "zvkd is no longer reading \"" + EscapeControls(s.watched_.name) + "\".\n"});
  }
}

void Station::Take(Watched watched) {
  const bool moved = watched.connection.Url("/", false) != watched_.connection.Url("/", false);
  watched_ = std::move(watched);
  reading_.address = watched_.connection.Url("/", false);
  if (moved) reading_.type = 0;  // another controller, perhaps another model
  SeedCounters(reading_, !watched_.commands.empty());
  namesSeen_.clear();
  ApplyCommands();
  if (reading_.read) context_.changed(reading_);
}

void Station::Leave() {
  leaving_ = true;
  for (Command& c : commands_) {
    if (c.order) c.order->done(std::nullopt, Gone(), "");
  }
  commands_.clear();
  while (!waiters_.empty()) {
    Answer(waiters_.begin(), {404, "No controller is called \"" + EscapeControls(watched_.name) +
                                       "\" in the file any more.\n"});
  }
  if (reading_now_) {
    calledOff_ = true;
    link_.Cancel();
  }
  bell_.Ring();
}

void Station::Probe(std::uint64_t id, Clock::time_point deadline, AnswerProbe answer) {
  if (leaving_) {
    answer({404, "No controller is called \"" + EscapeControls(watched_.name) + "\".\n"});
    return;
  }
  if (waiters_.size() >= kMostWaitersHere || context_.probesWaiting >= kMostWaiters) {
    answer({503, "Too many probes wait for " + EscapeControls(watched_.name) +
                     " already; try again later.\n"});
    return;
  }
  const auto allowed = std::chrono::ceil<milliseconds>(deadline - Clock::now());
  waiters_.push_back({id, deadline, allowed, std::move(answer)});
  ++context_.probesWaiting;
  context_.loop.Spawn(Expire(shared_from_this(), id, deadline));
  bell_.Ring();
}

// Answers the probe at its deadline with what is known: the controller down, and why.
Task<void> Station::Expire(std::shared_ptr<Station> self, std::uint64_t id,
                           Clock::time_point deadline) {
  Loop::Bell timer(self->context_.loop);
  const auto find = [&] {
    return std::find_if(self->waiters_.begin(), self->waiters_.end(),
                        [id](const Waiter& w) { return w.id == id; });
  };
  auto waiter = find();
  if (waiter == self->waiters_.end()) co_return;
  waiter->timer = &timer;
  if (!co_await timer.Wait(deadline)) co_return;  // the loop stops: nobody is left to answer
  waiter = find();
  if (waiter == self->waiters_.end()) co_return;  // answered, or its client left
  waiter->timer = nullptr;
  ControllerReading late = self->reading_;
  late.read = true;
  late.up = false;
  const std::string why = self->watched_.name + " did not answer within " +
                          SecondsText(waiter->allowed) + ", the time the probe had.";
  self->Answer(waiter, {200, "# " + EscapeControls(why) + "\n" + MetricsText({late})});
  self->CallOffUnwantedRead();
}

void Station::Forget(std::uint64_t id) {
  const auto waiter =
      std::find_if(waiters_.begin(), waiters_.end(), [id](const Waiter& w) { return w.id == id; });
  if (waiter == waiters_.end()) return;
  if (waiter->timer != nullptr) waiter->timer->Ring();
  waiters_.erase(waiter);
  --context_.probesWaiting;
  CallOffUnwantedRead();
}

void Station::Answer(std::list<Waiter>::iterator waiter, ProbeAnswer answer) {
  if (waiter->timer != nullptr) waiter->timer->Ring();
  AnswerProbe send = std::move(waiter->answer);
  waiters_.erase(waiter);
  --context_.probesWaiting;
  send(std::move(answer));
}

void Station::AnswerWaiters() {
  if (waiters_.empty()) return;
  const std::string text = MetricsText({reading_});
  while (!waiters_.empty()) Answer(waiters_.begin(), {200, text});
}

// A read that only probes wanted, and that no probe waits for any more, ends now: its client
// has gone, and a hung controller should not be held by a request nobody reads.
void Station::CallOffUnwantedRead() {
  if (!reading_now_ || readForPoll_ || !waiters_.empty() || Clock::now() >= nextPoll_) return;
  calledOff_ = true;
  link_.Cancel();
}

Task<void> Station::ReadNow(bool forPoll) {
  reading_now_ = true;
  readForPoll_ = forPoll;
  calledOff_ = false;
  ControllerReading reading = co_await ReadController(link_, watched_.connection, reading_);
  reading_now_ = false;
  const auto now = Clock::now();
  if (calledOff_ || leaving_ || context_.loop.Stopping()) co_return;  // it tells nothing
  lastReadEnd_ = now;
  // A probe's read that ran into the poll's time is the poll. A read that took longer than the
  // interval is followed at once by the next, never by a burst of the ones it overran.
  if (forPoll || now >= nextPoll_) nextPoll_ = std::max(nextPoll_ + context_.interval, now);
  Store(std::move(reading));
}

// A change between answering and not goes to the log; a steady state says nothing.
void Station::Store(ControllerReading reading) {
  if (reading.up != reading_.up || !reading_.read) {
    Say(reading.up ? watched_.name + " answers"
                   : watched_.name + " does not answer: " + reading.failure);
  }
  reading.failedInARow = reading.up ? 0 : reading_.failedInARow + 1;
  reading_ = std::move(reading);
  ++reading_.reads[reading_.up ? "ok" : "failed"];
  ApplyCommands();
  context_.changed(reading_);
  AnswerWaiters();
}

// Which outlets MQTT may switch follows the names the commands may use: worked out again only
// when the names, the locks or the model change.
void Station::ApplyCommands() {
  if (!reading_.up) return;
  std::array<std::string, 8> names;
  std::string seen = std::to_string(reading_.type);
  for (std::size_t i = 0; i < names.size(); ++i) {
    names[i] = reading_.outlets[i].name;
    seen += '\n' + names[i] + (reading_.outlets[i].locked ? "\n1" : "\n0");
  }
  if (seen == namesSeen_) return;
  namesSeen_ = seen;
  std::vector<int> allowed;
  if (!watched_.commands.empty()) {
    try {
      allowed = ResolveOutlets(ParseOutletSelection(watched_.commands), names);
    } catch (const std::invalid_argument&) {
      allowed.clear();  // a name in commands that this controller's outlets no longer carry
    }
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    reading_.commandable[i] =
        !reading_.outlets[i].locked &&
        std::find(allowed.begin(), allowed.end(), static_cast<int>(i) + 1) != allowed.end();
  }
  reading_.allCommandable = allowed.size() == names.size() &&
                            WhyNotOffered(ModelCommand::SwitchAll, reading_.type).empty();
}

std::string Station::Refusal(const std::string& outlets, OutletAction action) const {
  const std::string& name = watched_.name;
  if (!reading_.up) return name + " has not answered its last read; nothing was switched.";
  if (outlets == "all") {
    if (action == OutletAction::Cycle) return "All outlets are switched on or off, not cycled.";
    if (!reading_.allCommandable) {
      return "All outlets of " + name +
             " may not be switched at once over MQTT: mqtt.commands does not name every outlet, "
             "or the model is not offered it.";
    }
    return "";
  }
  const std::size_t index = static_cast<std::size_t>(std::stoi(outlets) - 1);
  if (reading_.commandable[index]) return "";
  if (reading_.outlets[index].locked) {
    return "Outlet " + outlets + " of " + name +
           " is locked: the controller keeps it as it is; nothing was switched.";
  }
  return "Outlet " + outlets + " of " + name +
         " may not be switched over MQTT: mqtt.commands does not name it.";
}

void Station::Switch(const std::string& outlets, OutletAction action) {
  if (const std::string refusal = Refusal(outlets, action); !refusal.empty()) {
    context_.say(watched_.name, refusal);
    return;
  }
  std::erase_if(commands_, [&](const Command& c) { return !c.order && c.outlets == outlets; });
  if (commands_.size() >= kMostCommands) {
    context_.say(watched_.name, "The command for " + OutletText(outlets) + " of " + watched_.name +
                                    " was not carried out: " + std::to_string(kMostCommands) +
                                    " others wait already.");
    return;
  }
  commands_.push_back({outlets, action, std::nullopt});
  bell_.Ring();
}

ControlError Station::Gone() const {
  return ControlError(
      FailureKind::Refused,
      watched_.name + " is no longer in the controllers file; nothing was switched.");
}

void Station::Carry(Order order) {
  if (leaving_) {
    order.done(std::nullopt, Gone(), "");
    return;
  }
  const OutletAction action = order.action;
  commands_.push_back({order.outlets, action, std::move(order)});
  bell_.Ring();
}

std::vector<int> Station::Chosen(const std::string& outlets) const {
  std::array<std::string, 8> names;
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = reading_.outlets[i].name;
  try {
    return ResolveOutlets(ParseOutletSelection(outlets), names);
  } catch (const std::invalid_argument&) {
    return {};  // a name the outlets no longer carry: the switch says so when it is tried
  }
}

void Station::Describe(const std::string& outlets, watch::Circumstances& c) const {
  const std::string& name = watched_.name;
  if (!reading_.up) {
    if (c.controllerDown.empty()) c.controllerDown = name;
    return;
  }
  if ((switching_ || !commands_.empty()) && c.switching.empty()) c.switching = name;
  for (const int n : Chosen(outlets)) {
    const OutletStatus& outlet = reading_.outlets[static_cast<std::size_t>(n - 1)];
    const std::string which = "outlet " + std::to_string(n) + " of " + name;
    if (!outlet.on && c.outletOff.empty()) c.outletOff = which;
    if (outlet.locked && c.outletLocked.empty()) c.outletLocked = which;
  }
}

// A command is one switch; a watch's cycle with its own time off is two, with the wait between.
Task<std::optional<SwitchResult>> Station::Perform(const Command& command,
                                                   std::optional<ControlError>& failure) {
  SwitchRequest request;
  request.action = command.action;
  request.outlets = command.outlets;
  request.firstReadBack = milliseconds(0);  // the hub shows the state as it comes
  const bool ownTimeOff =
      command.order && command.order->offFor && command.action == OutletAction::Cycle;
  if (ownTimeOff) request.action = OutletAction::Off;
  std::optional<SwitchResult> result;
  try {
    result = co_await RunSwitch(link_, watched_.connection, request);
    if (result->failure) failure = result->failure;
    if (ownTimeOff && !failure) {
      co_await context_.loop.Sleep(*command.order->offFor);
      request.action = OutletAction::On;
      SwitchResult on = co_await RunSwitch(link_, watched_.connection, request);
      on.plan.requested = result->plan.requested;
      result = std::move(on);
      if (result->failure) failure = result->failure;
    }
  } catch (const ControlError& e) {
    failure = e;
  }
  co_return result;
}

Task<void> Station::SwitchNext() {
  Command command = std::move(commands_.front());
  commands_.erase(commands_.begin());
  const std::string action = ActionName(command.action);
  const auto finished = [&](const std::optional<SwitchResult>& result,
                            const std::optional<ControlError>& failure,
                            const std::string& unrecorded) {
    if (command.order) command.order->done(result, failure, unrecorded);
  };
  try {
    OpenBeforeChanging(context_.audit);
  } catch (const ControlError& e) {
    ++reading_.switches[{action, KindName(e.Kind())}];
    context_.changed(reading_);
    context_.say(watched_.name, std::string(e.what()) + " Nothing was switched.");
    finished(std::nullopt, ControlError(e.Kind(), std::string(e.what()) + " Nothing was switched."),
             "");
    co_return;
  }
  switching_ = true;
  std::optional<ControlError> failure;
  std::optional<SwitchResult> result = co_await Perform(command, failure);
  switching_ = false;
  link_.Disconnect();

  std::string unrecorded;
  {
    AuditRecord record;
    record.user = command.order ? command.order->user : context_.commandUser;
    record.controller = watched_.name;
    if (command.outlets == "all" || command.order) {
      if (result) record.outlets = result->plan.requested;
    } else {
      record.outlets = {std::stoi(command.outlets)};
    }
    record.action = action;
    record.outcome = AuditOutcome(failure);
    std::ostringstream said;  // said below, as one line
    unrecorded = KeepRecord(context_.audit, record, said, "");
    if (!unrecorded.empty()) Say(unrecorded);
  }
  ++reading_.switches[{action, !unrecorded.empty() ? "unrecorded"
                               : failure           ? KindName(failure->Kind())
                                                   : "ok"}];
  if (result) {
    for (std::size_t i = 0; i < reading_.outlets.size(); ++i) {
      reading_.outlets[i].on = result->status.reading.outlets[i].on;
      reading_.outlets[i].locked = result->status.reading.outlets[i].locked;
    }
    reading_.up = true;
    ApplyCommands();
  }
  context_.changed(reading_);
  if (failure) context_.say(watched_.name, failure->what());
  if (!unrecorded.empty()) context_.say(watched_.name, unrecorded);
  if (result) {
    if (const std::string note = LockedNote(*result); !note.empty()) {
      context_.say(watched_.name, note);
    }
  }
  finished(result, failure, unrecorded);
}

}  // namespace zvk::serve
