/*
 * Builds the request paths as plain strings; nothing is sent from here. SpeaksOlderLinks picks the
 * link style for each path and also decides how a button's caption is read.
 */
#include "outlets/OutletUrls.h"

namespace zvk {
namespace {

bool SpeaksOlderLinks(int controllerType) { return controllerType == 1; }

}  // namespace

std::string OutletPath(int controllerType, int outlet, bool on) {
  const std::string n = std::to_string(outlet);
  if (SpeaksOlderLinks(controllerType)) return (on ? "/outleton?" : "/outletoff?") + n;
  return "/outlet?" + n + (on ? "=ON" : "=OFF");
}

std::string AllOutletsPath(int controllerType, bool on) {
  if (SpeaksOlderLinks(controllerType)) return on ? "/outleton?a=" : "/outletoff?a=";
  return on ? "/outlet?a=ON" : "/outlet?a=OFF";
}

std::string CyclePath(int controllerType, int outlet) {
  const std::string n = std::to_string(outlet);
  return SpeaksOlderLinks(controllerType) ? "/outletgl?" + n : "/outlet?" + n + "=CCL";
}

bool SwitchTurnsOn(int controllerType, const std::string& caption, bool inverted) {
  const bool showsOn = caption.find("on") != std::string::npos;
  if (SpeaksOlderLinks(controllerType)) return !showsOn;
  // Caption "on" without the invert choice gives false, so the click asks for off; with the choice
  // it gives true.
  return showsOn == inverted;
}

}  // namespace zvk
