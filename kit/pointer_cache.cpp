#include "kit/pointer_cache.h"

namespace kit {

void PointerCache::setWatching(Server &server, bool on) {
  if (on == watching_) return;
  watching_ = on;
  stale_ = true;
  if (!on && listening_) {
    listening_ = false;
    server.listen(false);
  }
}

void PointerCache::moved(Server &server) {
  stale_ = true;
  // One motion is enough to know: the rest would only wake us.
  if (listening_) {
    listening_ = false;
    server.listen(false);
  }
}

bool PointerCache::read(Server &server, std::int64_t now, Point &pos) {
  if (watching_ && !stale_ && known_ && now - askedNs_ < kAskAgainNs) {
    pos = last_;
    return true;
  }
  // Listening first, then asking: a motion after the answer is told.
  if (watching_ && !listening_) {
    listening_ = true;
    server.listen(true);
  }
  stale_ = false;
  askedNs_ = now;
  known_ = server.ask(pos);
  if (known_) last_ = pos;
  return known_;
}

} // namespace kit
