#include "kit/linux/atom_table.h"

namespace kit::linuxos {
namespace {
// Names compare without regard to ASCII case, as Windows atom names do.
std::string fold(std::string_view name) {
  std::string key(name);
  for (char &c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}
} // namespace

std::uint16_t AtomTable::add(std::string_view name) {
  if (name.empty()) return 0;
  std::string key = fold(name);
  const auto found = byName_.find(key);
  if (found != byName_.end()) {
    ++byId_[found->second].refs;
    return found->second;
  }
  // The lowest free id, so freed ids are reused.
  std::uint32_t id = kFirst;
  for (const auto &[used, entry] : byId_) {
    if (used != id) break;
    ++id;
  }
  if (id > 0xFFFF) return 0;
  const auto atom = static_cast<std::uint16_t>(id);
  byId_[atom] = Entry{key, 1};
  byName_[std::move(key)] = atom;
  return atom;
}

void AtomTable::remove(std::uint16_t id) {
  const auto it = byId_.find(id);
  if (it == byId_.end()) return;
  if (--it->second.refs > 0) return;
  byName_.erase(it->second.key);
  byId_.erase(it);
}

int AtomTable::references(std::uint16_t id) const {
  const auto it = byId_.find(id);
  return it == byId_.end() ? 0 : it->second.refs;
}

} // namespace kit::linuxos
