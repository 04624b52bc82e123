#pragma once
// What the pointer tests on every desktop share: waiting for a condition,
// and the PortalPointer under test with the injector that moves the pointer.

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "kit/portal/portal_injector.h"
#include "kit/portal/portal_pointer.h"

namespace pointer_test {

using namespace std::chrono_literals;

// Generous: nothing here takes long when it works.
inline constexpr auto kPointTimeout = 10s;

// Waits until `done` holds (checked every few milliseconds) or `limit`
// passed; true when it held.
inline bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// The session every suite of a test program shares.
struct Session {
  std::unique_ptr<kit::portal::PortalPointer> pointer;
  std::unique_ptr<kit::portal::PortalInjector> injector;
  // Where set, what moves the pointer instead of the injector: a way that
  // shares no conversion with the reading.
  std::function<bool(kit::Point)> move;
};

inline Session &session() {
  static Session s;
  return s;
}

inline kit::portal::PortalPointer &pointer() {
  Session &s = session();
  if (!s.pointer) s.pointer = kit::portal::PortalPointer::open();
  if (!s.pointer) throw std::runtime_error("this session offers no way to read the pointer");
  return *s.pointer;
}

inline bool stateIs(kit::portal::PortalPointer::State state) { return pointer().state() == state; }

inline bool reads(kit::Point want) {
  kit::Point got{-1, -1};
  return pointer().pointer(got) && got.x == want.x && got.y == want.y;
}

inline std::string lastRead() {
  kit::Point p{-1, -1};
  return pointer().pointer(p) ? std::to_string(p.x) + "," + std::to_string(p.y) : std::string("none");
}

inline std::string text(kit::Point p) { return std::to_string(p.x) + "," + std::to_string(p.y); }

// Moves the pointer there (through the session's `move`, or as the
// program's clicks move it) and waits until PortalPointer reads exactly it.
inline ::testing::AssertionResult movesAndReads(kit::Point to) {
  const bool moved = session().move ? session().move(to) : session().injector->moveTo(to);
  if (!moved) return ::testing::AssertionFailure() << "the move to " << text(to) << " failed";
  if (!waitUntil([to] { return reads(to); }, kPointTimeout)) {
    return ::testing::AssertionFailure() << "moved to " << text(to) << ", read " << lastRead();
  }
  return ::testing::AssertionSuccess();
}

} // namespace pointer_test
