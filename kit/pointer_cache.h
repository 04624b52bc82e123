#pragma once
// The pointer as the tracking timer reads it, where reading it costs a
// round trip to the display server but the server can tell of motion: a
// still pointer is not asked for. The server is asked again when a motion
// was told since the last answer, when no motion can be told (events not
// flowing), and at least every kAskAgainNs, since some moves come with no
// event (another program warping the pointer). While the pointer moves,
// the first motion told stops the events until the next read asks, so a
// moving pointer wakes the program at most once between two reads.
// Portable: the backend supplies the asking and the switching of events.

#include <cstdint>

#include "kit/platform.h"

namespace kit {

class PointerCache {
public:
  static constexpr std::int64_t kAskAgainNs = 1'000'000'000;

  // What the backend does for the cache, on the UI thread.
  class Server {
  public:
    // The pointer now, through a round trip; false when it cannot be read.
    virtual bool ask(Point &pos) = 0;
    // Motion events are told from now on (true), or no longer.
    virtual void listen(bool on) = 0;

  protected:
    ~Server() = default;
  };

  // Whether the server can tell of motion at all, and the program follows
  // the pointer: without both, every read asks.
  void setWatching(Server &server, bool on);
  // A motion was told.
  void moved(Server &server);
  // The pointer at monotonic time `now` (ns): the last answer, or a new one.
  bool read(Server &server, std::int64_t now, Point &pos);

  bool watching() const { return watching_; }

private:
  bool watching_ = false;
  bool listening_ = false;
  bool stale_ = true;
  bool known_ = false;
  std::int64_t askedNs_ = 0;
  Point last_{};
};

} // namespace kit
