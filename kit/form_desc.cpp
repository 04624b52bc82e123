/*
 * Linear searches by exact name over the description's lists, where the first match wins and an
 * index is a position in the list.
 */
#include "kit/form_desc.h"

namespace kit {

int FormDesc::indexOf(std::string_view name) const {
  for (std::size_t i = 0; i < controls.size(); ++i) {
    if (controls[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

int FormDesc::parentOf(int index) const {
  // An index outside the list, -1 included, throws std::out_of_range here.
  const std::string &parent = controls.at(static_cast<std::size_t>(index)).parent;
  return parent.empty() ? -1 : indexOf(parent);
}

} // namespace kit

namespace kit {

// The view points into accessibleNames, so it holds only while that list is unchanged.
std::string_view FormDesc::accessibleName(int index) const {
  const std::string &name = controls.at(static_cast<std::size_t>(index)).name;
  for (const auto &[control, spoken] : accessibleNames) {
    if (control == name) return spoken;
  }
  return {};
}

int FormDesc::commandIndex(std::string_view name) const {
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (commands[i] == name) return static_cast<int>(i);
  }
  return -1;
}

bool FormDesc::takesFromLowerRights(int command) const {
  // The -1 commandIndex gives for an unknown name stops here, before it could index commands.
  if (command < 0 || static_cast<std::size_t>(command) >= commands.size()) return false;
  for (const std::string &name : lowerRightsCommands) {
    if (name == commands[static_cast<std::size_t>(command)]) return true;
  }
  return false;
}

} // namespace kit
