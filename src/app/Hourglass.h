#pragma once

namespace zvk {

class Ui;

/// How many busy-cursor guards are alive, process-wide. The cursor is busy while it is above 0.
extern int HourGlassCount;

/// Whether a command is under way (the busy cursor shows).
inline bool BusyCursorShowing() { return HourGlassCount > 0; }

/// The nestable busy-cursor guard every routine that sends requests holds. The cursor turns
/// normal only when the outermost guard ends.
class TGeneral_RAII_HourGlass {
 public:
  explicit TGeneral_RAII_HourGlass(Ui& ui);
  ~TGeneral_RAII_HourGlass();
  TGeneral_RAII_HourGlass(const TGeneral_RAII_HourGlass&) = delete;
  TGeneral_RAII_HourGlass& operator=(const TGeneral_RAII_HourGlass&) = delete;

 private:
  Ui& ui_;
};

}  // namespace zvk
