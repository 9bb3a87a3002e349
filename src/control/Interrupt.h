#pragma once

#include <atomic>
#include <memory>
#include <string>

namespace zvk {

/// How far a command lets interruptions (Ctrl-C, SIGTERM) go before it stops: past the number its
/// present phase tolerates. A cycle that has switched outlets off tolerates the first (it switches
/// them back on, then reports) and stops at once at the second; most commands tolerate none. Every
/// copy shares one tolerance, so every controller's part of a command follows its phase. One
/// that the process does not count interruptions for never stops anything.
class Interrupt {
 public:
  /// Never stops anything.
  Interrupt() : Interrupt(false) {}
  /// `counted`: interruptions come from the process's count (see CatchInterruptions).
  explicit Interrupt(bool counted);

  /// From now on the process counts interruptions instead of ending at the first (where this one
  /// is counted): call it once nothing is left that a person would stop with Ctrl-C, such as a
  /// prompt.
  void Catch() const;
  void Tolerate(int count) const;
  int Tolerated() const;
  /// Whether the process's interruptions count for it at all.
  bool Counted() const { return counted_; }
  /// Whether more interruptions came than the phase tolerates.
  bool Requested() const;
  /// "Interrupted by SIGINT"; "Interrupted twice" past one.
  std::string Sentence() const;

 private:
  bool counted_;
  std::shared_ptr<std::atomic<int>> tolerated_;
};

}  // namespace zvk
