#pragma once
// The cursor metadata of a screen cast's monitor streams, read through
// PipeWire: where the pointer is on the desktop, for PortalPointer.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "kit/platform.h"
#include "kit/screen_layout.h"

// PipeWire's and SPA's headers are C; their inline helpers are fine in C++
// but some of their macros are not pedantic C++.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <pipewire/pipewire.h>
#pragma GCC diagnostic pop

namespace kit::portal {

struct MonitorStream {
  std::uint32_t node = 0;
  // Where the monitor is on the desktop, in logical pixels: a stream's
  // `position` and `size` (mutter 43 gives its logical monitor's layout).
  // The picture's own size, in which the cursor's position comes, is known
  // only once PipeWire agreed on the format: the logical size times the
  // monitor's scale on a scaled desktop.
  Rect area;
};

// The cursor metadata of the monitors' streams, read on PipeWire's own
// thread. The image itself is never mapped.
class CursorStreams {
public:
  using OnPosition = std::function<void(Point)>;
  using OnEnd = std::function<void()>;

  // Takes `fd` (the portal's PipeWire remote); nullptr when PipeWire refuses.
  static std::unique_ptr<CursorStreams> open(int fd, const std::vector<MonitorStream> &monitors, OnPosition onPosition,
                                             OnEnd onEnd);
  ~CursorStreams();
  CursorStreams(const CursorStreams &) = delete;
  CursorStreams &operator=(const CursorStreams &) = delete;

private:
  struct Stream {
    CursorStreams *owner = nullptr;
    // The picture's size is set (PipeWire's thread) once the format is
    // agreed; until then the logical size stands for it.
    StreamPlace place;
    pw_stream *stream = nullptr;
    spa_hook listener{};
    bool started = false;  // it reached PipeWire's graph
    bool streamed = false; // it streamed at least once
  };

  CursorStreams(OnPosition onPosition, OnEnd onEnd) : onPosition_(std::move(onPosition)), onEnd_(std::move(onEnd)) {}
  bool connect(int fd, const std::vector<MonitorStream> &monitors);
  void ended();

  static void onStateChanged(void *data, pw_stream_state old, pw_stream_state state, const char *error);
  static void onParamChanged(void *data, std::uint32_t id, const spa_pod *param);
  static void onProcess(void *data);
  static void onCoreError(void *data, std::uint32_t id, int seq, int res, const char *message);

  OnPosition onPosition_;
  OnEnd onEnd_;
  pw_thread_loop *loop_ = nullptr;
  pw_context *context_ = nullptr;
  pw_core *core_ = nullptr;
  spa_hook coreListener_{};
  std::vector<std::unique_ptr<Stream>> streams_;
  bool ended_ = false; // PipeWire's thread only
};

} // namespace kit::portal
