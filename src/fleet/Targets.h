#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fleet/ControllersFile.h"

namespace zvk {

/// The most controllers a selector or an outlet argument may name: far more than any data centre
/// has, and few enough that a typing mistake such as a[1-10000][1-10000] is a sentence, not a
/// gigabyte.
inline constexpr std::size_t kMaxTargets = 100000;

/// Names with bracket ranges expanded: "rack[01-03]" is rack01, rack02, rack03 (the width of the
/// first bound pads the numbers), "pdu[1-2,7]" pdu1, pdu2, pdu7; a name without brackets is
/// itself. Throws std::invalid_argument for a bracket that does not close or holds no range, and
/// for more than kMaxTargets names.
std::vector<std::string> ExpandNames(std::string_view pattern);

/// The controllers a -c selector names, in the order given, each once: names, bracket ranges,
/// comma lists of them, or "all" (every controller of the file). Throws std::invalid_argument,
/// naming the controllers there are, for a name the file does not hold.
std::vector<std::string> SelectControllers(std::string_view selector, const ControllersFile& file);

/// Outlets on one named controller: "3", "1-2,5", a name, "all".
struct Target {
  std::string controller;
  std::string outlets;
};

/// The targets an outlet argument names through controllers: "rack1:3,rack2:1-2" (outlets after
/// a controller belong to it until the next one), aliases and groups of the file, mixed at will;
/// each controller once, in the order first named, its outlets joined. nullopt when no item names
/// a controller, alias or group (plain outlets of one controller). Throws std::invalid_argument
/// for an unknown controller, plain outlets before the first controller, aliases and groups that
/// refer to each other in a loop or nest more than 16 deep, and more than kMaxTargets
/// controllers.
/// Where the outlets of a command name nothing of the file and no controller is at hand either,
/// the sentence that says so: the words that are neither outlet numbers nor names of the file,
/// and the file's names ("No controller, group or alias is called "dbx" in FILE; ..."). Empty
/// when every item is a number, a range or "all".
std::string UnknownNames(std::string_view outlets, const ControllersFile& file);

std::optional<std::vector<Target>> OutletTargets(std::string_view argument,
                                                 const ControllersFile& file);

}  // namespace zvk
