/*
 * Opens one PipeWire capture stream per monitor and turns the cursor metadata of its buffers into
 * desktop positions. open() sets up loop, context, core and streams, and callbacks drive the rest:
 * an agreed format gives the picture size and prompts the request for cursor metadata, a processed
 * buffer may give a position, and a stopped stream or broken connection leads to ended(). Code
 * outside the loop's thread takes the loop lock to touch the streams. onPosition_ and onEnd_ are
 * called on the loop's thread and must not destroy the object there, since the destructor stops
 * that thread.
 */
#include "kit/portal/cursor_streams.h"

#include <unistd.h>

#include <mutex>
#include <utility>

// PipeWire's and SPA's headers are C; their inline helpers are fine in C++
// but some of their macros are not pedantic C++.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <spa/buffer/meta.h>
#include <spa/param/format.h>
#include <spa/param/param.h>
#include <spa/param/video/format-utils.h>
#include <spa/param/video/raw.h>
#include <spa/pod/builder.h>
#pragma GCC diagnostic pop

namespace kit::portal {

namespace {

// Room for the cursor's metadata with a bitmap of w×h pixels, as the
// compositor fills it (we read the position only).
constexpr std::int32_t cursorMetaSize(std::int32_t w, std::int32_t h) {
  // Four bytes a pixel after the two headers: 64×64 adds 16384 bytes, and 1024×1024, the largest
  // asked for, adds 4194304, well within 32 bits.
  return static_cast<std::int32_t>(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap)) + w * h * 4;
}

// The pod returned lies in the builder's buffer and is valid only as long as that buffer is.
const spa_pod *buildFormat(spa_pod_builder *b) {
  spa_pod_frame object, choice;
  spa_pod_builder_push_object(b, &object, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
  spa_pod_builder_prop(b, SPA_FORMAT_mediaType, 0);
  spa_pod_builder_id(b, SPA_MEDIA_TYPE_video);
  spa_pod_builder_prop(b, SPA_FORMAT_mediaSubtype, 0);
  spa_pod_builder_id(b, SPA_MEDIA_SUBTYPE_raw);
  spa_pod_builder_prop(b, SPA_FORMAT_VIDEO_format, 0);
  // The first value of an Enum choice is its default and the alternatives follow, which is why
  // BGRx stands twice.
  spa_pod_builder_push_choice(b, &choice, SPA_CHOICE_Enum, 0);
  for (std::uint32_t f : {SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_BGRA,
                          SPA_VIDEO_FORMAT_RGBA, SPA_VIDEO_FORMAT_xRGB, SPA_VIDEO_FORMAT_xBGR, SPA_VIDEO_FORMAT_ARGB,
                          SPA_VIDEO_FORMAT_ABGR}) {
    spa_pod_builder_id(b, f);
  }
  spa_pod_builder_pop(b, &choice);
  spa_pod_builder_prop(b, SPA_FORMAT_VIDEO_size, 0);
  // A Range choice takes the default, then the minimum and the maximum; the order of the three
  // calls is their meaning.
  spa_pod_builder_push_choice(b, &choice, SPA_CHOICE_Range, 0);
  spa_pod_builder_rectangle(b, 1024, 768);
  spa_pod_builder_rectangle(b, 1, 1);
  spa_pod_builder_rectangle(b, 16384, 16384);
  spa_pod_builder_pop(b, &choice);
  spa_pod_builder_prop(b, SPA_FORMAT_VIDEO_framerate, 0);
  spa_pod_builder_push_choice(b, &choice, SPA_CHOICE_Range, 0);
  spa_pod_builder_fraction(b, 30, 1);
  // A minimum of 0/1 also admits streams of variable rate, which send a picture only when
  // something changed.
  spa_pod_builder_fraction(b, 0, 1);
  spa_pod_builder_fraction(b, 240, 1);
  spa_pod_builder_pop(b, &choice);
  return static_cast<const spa_pod *>(spa_pod_builder_pop(b, &object));
}

const spa_pod *buildCursorMeta(spa_pod_builder *b) {
  spa_pod_frame object, choice;
  spa_pod_builder_push_object(b, &object, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta);
  spa_pod_builder_prop(b, SPA_PARAM_META_type, 0);
  spa_pod_builder_id(b, SPA_META_Cursor);
  spa_pod_builder_prop(b, SPA_PARAM_META_size, 0);
  spa_pod_builder_push_choice(b, &choice, SPA_CHOICE_Range, 0);
  spa_pod_builder_int(b, cursorMetaSize(64, 64));
  spa_pod_builder_int(b, cursorMetaSize(1, 1));
  spa_pod_builder_int(b, cursorMetaSize(1024, 1024));
  spa_pod_builder_pop(b, &choice);
  return static_cast<const spa_pod *>(spa_pod_builder_pop(b, &object));
}

const spa_pod *buildBuffers(spa_pod_builder *b) {
  spa_pod_frame object;
  spa_pod_builder_push_object(b, &object, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers);
  spa_pod_builder_prop(b, SPA_PARAM_BUFFERS_dataType, 0);
  // A mask with one bit per memory type. DMA buffers are left out, so the compositor has to offer
  // plain shared memory.
  spa_pod_builder_int(b, (1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr));
  return static_cast<const spa_pod *>(spa_pod_builder_pop(b, &object));
}

std::once_flag pipewireInit;

} // namespace

std::unique_ptr<CursorStreams> CursorStreams::open(int fd, const std::vector<MonitorStream> &monitors,
                                                   OnPosition onPosition, OnEnd onEnd) {
  std::call_once(pipewireInit, [] { pw_init(nullptr, nullptr); });
  // From here the destructor cleans up: when connect() fails halfway, it releases just the handles
  // that were set.
  std::unique_ptr<CursorStreams> streams(new CursorStreams(std::move(onPosition), std::move(onEnd)));
  if (!streams->connect(fd, monitors)) return nullptr;
  return streams;
}

bool CursorStreams::connect(int fd, const std::vector<MonitorStream> &monitors) {
  loop_ = pw_thread_loop_new("pelorin-pointer", nullptr);
  if (!loop_) {
    // The descriptor is ours until pw_context_connect_fd takes it, so both early returns close it.
    close(fd);
    return false;
  }
  context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
  if (!context_ || pw_thread_loop_start(loop_) < 0) {
    close(fd);
    return false;
  }
  // Static, because PipeWire keeps a pointer to the table of callbacks and not a copy.
  static const pw_core_events coreEvents = [] {
    pw_core_events e{};
    e.version = PW_VERSION_CORE_EVENTS;
    e.error = &CursorStreams::onCoreError;
    return e;
  }();
  static const pw_stream_events streamEvents = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = &CursorStreams::onStateChanged;
    e.param_changed = &CursorStreams::onParamChanged;
    e.process = &CursorStreams::onProcess;
    return e;
  }();

  // The loop's thread already runs. Holding its lock keeps it from dispatching events while the
  // core and streams are half set up.
  pw_thread_loop_lock(loop_);
  core_ = pw_context_connect_fd(context_, fd, nullptr, 0); // takes fd, even on failure
  bool ok = core_ != nullptr;
  if (ok) pw_core_add_listener(core_, &coreListener_, &coreEvents, this);
  for (const MonitorStream &monitor : monitors) {
    if (!ok) break;
    // Allocated on its own, so that the address given to the listener stays good when `streams_`
    // grows.
    auto s = std::make_unique<Stream>();
    s->owner = this;
    s->place.area = monitor.area;
    s->stream = pw_stream_new(core_, "pelorin-pointer",
                              pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    if (!s->stream) {
      ok = false;
      break;
    }
    pw_stream_add_listener(s->stream, &s->listener, &streamEvents, s.get());
    std::uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    const spa_pod *params[] = {buildFormat(&b)};
    ok = pw_stream_connect(s->stream, PW_DIRECTION_INPUT, monitor.node, PW_STREAM_FLAG_AUTOCONNECT, params, 1) >= 0;
    // Kept even when connecting failed, so that the destructor removes its listener and destroys
    // it; the check of `ok` then ends the loop.
    streams_.push_back(std::move(s));
  }
  pw_thread_loop_unlock(loop_);
  return ok;
}

CursorStreams::~CursorStreams() {
  if (loop_) pw_thread_loop_lock(loop_);
  for (auto &s : streams_) {
    if (!s->stream) continue;
    // The listener goes first: disconnecting changes the stream's state, which would otherwise
    // reach onStateChanged() and report an end nobody waits for.
    spa_hook_remove(&s->listener);
    pw_stream_disconnect(s->stream);
    pw_stream_destroy(s->stream);
  }
  streams_.clear();
  if (core_) {
    spa_hook_remove(&coreListener_);
    pw_core_disconnect(core_);
  }
  if (loop_) {
    // Unlocked before stopping, since stop joins the loop's thread, which may need the lock to
    // finish. Context and loop are destroyed only after that, the context first because it runs on
    // the loop.
    pw_thread_loop_unlock(loop_);
    pw_thread_loop_stop(loop_);
  }
  if (context_) pw_context_destroy(context_);
  if (loop_) pw_thread_loop_destroy(loop_);
}

void CursorStreams::ended() {
  // Several streams and the core can each report the same end; onEnd_ hears of it once.
  if (ended_) return;
  ended_ = true;
  onEnd_();
}

void CursorStreams::onStateChanged(void *data, pw_stream_state, pw_stream_state state, const char *) {
  auto *s = static_cast<Stream *>(data);
  // The compositor stopped casting (the user ended the sharing, the monitor
  // or the portal's backend went away): its node goes, and a stream that
  // was streaming falls back to paused (or loses its connection). No
  // position comes from it any more.
  const bool stopped = state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED ||
                       (state == PW_STREAM_STATE_PAUSED && s->streamed);
  // Updated after `stopped` was worked out, so the flags tell of earlier states only. Paused,
  // streaming, paused: the first pause sets `started`, streaming sets `streamed`, and the second
  // pause calls ended().
  if (state == PW_STREAM_STATE_STREAMING) s->streamed = true;
  if (stopped && s->started) s->owner->ended();
  if (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING) s->started = true;
}

void CursorStreams::onParamChanged(void *data, std::uint32_t id, const spa_pod *param) {
  auto *s = static_cast<Stream *>(data);
  // A null param means the format was cleared, so there is nothing to answer.
  if (id != SPA_PARAM_Format || !param) return;
  spa_video_info_raw format{};
  // A format that cannot be parsed, or has an empty size, leaves the previous picture size in
  // place.
  if (spa_format_video_raw_parse(param, &format) >= 0 && format.size.width > 0 && format.size.height > 0) {
    s->place.width = static_cast<std::int32_t>(format.size.width);
    s->place.height = static_cast<std::int32_t>(format.size.height);
  }
  std::uint8_t buffer[1024];
  spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
  // Both pods are built one after the other in the same buffer, which must hold the two together.
  const spa_pod *params[] = {buildBuffers(&b), buildCursorMeta(&b)};
  // This answers the agreed format. Without the Meta param the buffers would carry no cursor
  // metadata, and onProcess() would find none.
  pw_stream_update_params(s->stream, params, 2);
}

void CursorStreams::onProcess(void *data) {
  auto *s = static_cast<Stream *>(data);
  // Only the newest buffer matters.
  pw_buffer *newest = nullptr;
  while (pw_buffer *b = pw_stream_dequeue_buffer(s->stream)) {
    // Older buffers go back at once, or the stream would run out of them. With three waiting, the
    // first two are returned and the third is read.
    if (newest) pw_stream_queue_buffer(s->stream, newest);
    newest = b;
  }
  if (!newest) return;
  // Null when the buffer carries no cursor metadata, or a block too small for the struct.
  const auto *cursor = static_cast<const spa_meta_cursor *>(
      spa_buffer_find_meta_data(newest->buffer, SPA_META_Cursor, sizeof(spa_meta_cursor)));
  // An id of 0 is "nothing new about the cursor" (or not on this monitor).
  if (cursor && spa_meta_cursor_is_valid(cursor)) {
    // The position is in the stream's pixels, from the monitor's corner.
    s->owner->onPosition_(
        FromStream(s->place, {static_cast<double>(cursor->position.x), static_cast<double>(cursor->position.y)}));
  }
  // Returned last, because `cursor` points into this buffer, and returned whether or not it held a
  // position.
  pw_stream_queue_buffer(s->stream, newest);
}

// Only a broken pipe on the core itself counts as the end; other errors are passed over here. It
// runs on the loop's thread like the stream callbacks, so `ended_` needs no lock.
void CursorStreams::onCoreError(void *data, std::uint32_t id, int, int res, const char *) {
  // The portal's PipeWire connection broke.
  if (id == PW_ID_CORE && res == -EPIPE) static_cast<CursorStreams *>(data)->ended();
}

} // namespace kit::portal
