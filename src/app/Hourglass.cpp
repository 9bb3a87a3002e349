/*
 * Keeps the busy cursor on while guards are nested, by counting them in HourGlassCount.
 */
#include "app/Hourglass.h"

#include "app/Ui.h"

namespace zvk {

int HourGlassCount = 0;

TGeneral_RAII_HourGlass::TGeneral_RAII_HourGlass(Ui& ui) : ui_(ui) {
  ++HourGlassCount;
  ui_.SetBusyCursor(true);
}

TGeneral_RAII_HourGlass::~TGeneral_RAII_HourGlass() {
  if (HourGlassCount > 0) --HourGlassCount;
  if (HourGlassCount == 0) ui_.SetBusyCursor(false);
}

}  // namespace zvk
