#pragma once
// Identifiers for hot keys. Linux desktops have no global atom table for
// hot keys (X's atoms are 32-bit and never freed), so these ids live in
// this process only:
// names map to 16-bit ids from 0xC000 up, reference counted like the
// Windows global atoms the portable layer expects.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace kit::linuxos {

class AtomTable {
public:
  static constexpr std::uint32_t kFirst = 0xC000;

  // The name's id (a new one, or the existing one with one more
  // reference); 0 when the table is full or the name empty.
  std::uint16_t add(std::string_view name);
  // Drops one reference; the id is freed with the last one.
  void remove(std::uint16_t id);
  // Current references of an id (0 when unused).
  int references(std::uint16_t id) const;

private:
  struct Entry {
    std::string key;
    int refs = 0;
  };
  std::map<std::string, std::uint16_t> byName_; // key: name folded to lower case
  std::map<std::uint16_t, Entry> byId_;
};

} // namespace kit::linuxos
