/*
 * Weighs the process's count of interruptions against a tolerance that copies share through one
 * pointer.
 */
#include "control/Interrupt.h"

#include "platform/Interruptions.h"

namespace zvk {

Interrupt::Interrupt(bool counted)
    : counted_(counted), tolerated_(std::make_shared<std::atomic<int>>(0)) {}

void Interrupt::Catch() const {
  if (counted_) CatchInterruptions();
}

void Interrupt::Tolerate(int count) const { *tolerated_ = count; }

int Interrupt::Tolerated() const { return *tolerated_; }

// Strictly greater: with a tolerance of 1, the first interruption gives false and the second true.
bool Interrupt::Requested() const { return counted_ && Interruptions() > *tolerated_; }

std::string Interrupt::Sentence() const {
  if (Interruptions() > 1) return "Interrupted twice";
  return std::string("Interrupted by ") + FirstInterruption();
}

}  // namespace zvk
