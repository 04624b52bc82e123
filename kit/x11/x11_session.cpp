#include "kit/x11/x11_session.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <glib.h>

#include <array>
#include <set>
#include <utility>
#include <vector>

#include "kit/x11/key_map.h"

namespace kit::x11 {
namespace {

// Errors of a grab arrive asynchronously; a handler set around XSync
// catches them (Xlib's handler is process-wide, so it is restored at once).
bool g_trapped = false;
int trapError(Display *, XErrorEvent *) {
  g_trapped = true;
  return 0;
}

struct EventSource {
  GSource base;
  GPollFD fd;
  X11Session *session;
};

} // namespace

struct X11Session::Impl {
  Display *display = nullptr;
  Window root = 0;
  bool xtest = false;
  unsigned numLockMask = Mod2Mask;
  bool detectableRepeat = false;
  GSource *source = nullptr;

  struct Grab {
    const void *owner;
    std::uint32_t id;
    ::KeyCode keycode;
    unsigned modifiers;
    std::function<void()> pressed;
  };
  std::vector<Grab> grabs; // one per key code: Enter has two
  // Hot keys that acted and are still held: with detectable auto-repeat a
  // repeat is a press without a release, and acts no more.
  std::set<unsigned> keysDown;
  // The key whose press started the keyboard grab now active (0: none).
  // Its release ends the grab; releases of other keys then go elsewhere.
  unsigned grabKey = 0;

  std::array<unsigned, 4> lockVariants() const {
    return {0u, static_cast<unsigned>(LockMask), numLockMask, LockMask | numLockMask};
  }

  void findNumLock() {
    XModifierKeymap *map = XGetModifierMapping(display);
    if (!map) return;
    const ::KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
    for (int mod = 0; mod < 8 && numLock; ++mod) {
      for (int k = 0; k < map->max_keypermod; ++k) {
        if (map->modifiermap[mod * map->max_keypermod + k] == numLock) numLockMask = 1u << mod;
      }
    }
    XFreeModifiermap(map);
  }

  bool grab(::KeyCode keycode, unsigned modifiers) {
    auto *previous = XSetErrorHandler(trapError);
    g_trapped = false;
    for (const unsigned lock : lockVariants()) {
      XGrabKey(display, keycode, modifiers | lock, root, False, GrabModeAsync, GrabModeAsync);
    }
    XSync(display, False);
    const bool failed = g_trapped;
    if (failed) {
      // Held by another client: give back the variants we did get.
      for (const unsigned lock : lockVariants()) XUngrabKey(display, keycode, modifiers | lock, root);
      XSync(display, False);
    }
    XSetErrorHandler(previous);
    return !failed;
  }

  void ungrab(const Grab &g) {
    for (const unsigned lock : lockVariants()) XUngrabKey(display, g.keycode, g.modifiers | lock, root);
    XFlush(display);
  }

  bool ask(Point &pos) {
    Window r = 0, child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned mask = 0;
    // Root coordinates are valid even when the pointer is on another screen.
    XQueryPointer(display, root, &r, &child, &rootX, &rootY, &winX, &winY, &mask);
    if (!r) return false;
    pos = {rootX, rootY};
    return true;
  }

  void handle(XEvent &event) {
    if (event.type == KeyRelease) {
      // Without detectable auto-repeat a repeat is a release followed by
      // a press with the same time stamp: skip both.
      if (!detectableRepeat && XEventsQueued(display, QueuedAfterReading)) {
        XEvent next;
        XPeekEvent(display, &next);
        if (next.type == KeyPress && next.xkey.keycode == event.xkey.keycode && next.xkey.time == event.xkey.time) {
          XNextEvent(display, &next);
          return;
        }
      }
      keysDown.erase(event.xkey.keycode);
      if (event.xkey.keycode == grabKey) {
        // We will not see the other keys' releases: forget them, so that
        // their next press acts (a repeat acting twice is harmless; a lost
        // press is not).
        grabKey = 0;
        keysDown.clear();
      }
      return;
    }
    if (event.type != KeyPress) return;
    if (grabKey == 0) grabKey = event.xkey.keycode;
    const unsigned relevant = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;
    const unsigned mods = event.xkey.state & relevant & ~(LockMask | numLockMask);
    for (const Grab &g : grabs) {
      if (g.keycode == event.xkey.keycode && g.modifiers == mods) {
        // Only hot keys are tracked: any key typed while a grab is active
        // comes here too, and its release may not.
        if (!keysDown.insert(event.xkey.keycode).second) return; // auto-repeat
        const auto pressed = g.pressed;                          // the handler may ungrab
        pressed();
        return;
      }
    }
  }

  static gboolean prepare(GSource *source, gint *timeout) {
    *timeout = -1;
    auto *s = reinterpret_cast<EventSource *>(source);
    return XQLength(s->session->impl_->display) > 0;
  }
  static gboolean check(GSource *source) {
    auto *s = reinterpret_cast<EventSource *>(source);
    return (s->fd.revents & G_IO_IN) || XQLength(s->session->impl_->display) > 0;
  }
  static gboolean dispatch(GSource *source, GSourceFunc, gpointer) {
    auto *s = reinterpret_cast<EventSource *>(source);
    Impl &impl = *s->session->impl_;
    while (XPending(impl.display)) {
      XEvent event;
      XNextEvent(impl.display, &event);
      impl.handle(event);
    }
    return G_SOURCE_CONTINUE;
  }
};

std::unique_ptr<X11Session> X11Session::open() {
  Display *display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->display = display;
  impl->root = DefaultRootWindow(display);
  int event = 0, error = 0, major = 0, minor = 0;
  impl->xtest = XTestQueryExtension(display, &event, &error, &major, &minor) == True;
  Bool supported = False;
  impl->detectableRepeat = XkbSetDetectableAutoRepeat(display, True, &supported) && supported;
  impl->findNumLock();
  std::unique_ptr<X11Session> session(new X11Session(std::move(impl)));

  // Key events of our grabs arrive on this connection; read them in the
  // main loop (and in the nested loops of modal boxes).
  static GSourceFuncs funcs = {Impl::prepare, Impl::check, Impl::dispatch, nullptr, nullptr, nullptr};
  GSource *source = g_source_new(&funcs, sizeof(EventSource));
  auto *s = reinterpret_cast<EventSource *>(source);
  s->session = session.get();
  s->fd.fd = ConnectionNumber(display);
  s->fd.events = G_IO_IN | G_IO_HUP | G_IO_ERR;
  g_source_add_poll(source, &s->fd);
  g_source_set_can_recurse(source, TRUE);
  g_source_attach(source, nullptr);
  session->impl_->source = source;
  return session;
}

X11Session::X11Session(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

X11Session::~X11Session() {
  for (const auto &g : impl_->grabs) impl_->ungrab(g);
  if (impl_->source) {
    g_source_destroy(impl_->source);
    g_source_unref(impl_->source);
  }
  XCloseDisplay(impl_->display);
}

bool X11Session::hasXTest() const { return impl_->xtest; }

bool X11Session::pointer(Point &pos) { return impl_->ask(pos); }

bool X11Session::grabHotKey(const void *owner, std::uint32_t id, std::uint32_t modifiers, std::uint32_t key,
                            std::function<void()> pressed) {
  unsigned mask = 0;
  const KeySym sym = KeySymFor(key);
  if (!ModifierMask(modifiers, mask) || sym == 0) return false;
  const ::KeyCode keycode = XKeysymToKeycode(impl_->display, sym);
  if (keycode == 0) return false;
  const KeySym twinSym = KeypadTwinFor(key);
  ::KeyCode twin = twinSym ? XKeysymToKeycode(impl_->display, twinSym) : 0;
  for (const auto &g : impl_->grabs) {
    if (g.owner == owner && g.id == id) return false;              // id already in use
    if (g.keycode == keycode && g.modifiers == mask) return false; // key already ours
    if (g.keycode == twin && g.modifiers == mask) twin = 0;
  }
  if (!impl_->grab(keycode, mask)) return false;
  impl_->grabs.push_back({owner, id, keycode, mask, pressed});
  // The keypad's twin is a bonus: held elsewhere, it leaves the main key.
  if (twin && twin != keycode && impl_->grab(twin, mask)) {
    impl_->grabs.push_back({owner, id, twin, mask, std::move(pressed)});
  }
  return true;
}

void X11Session::ungrabHotKey(const void *owner, std::uint32_t id) {
  auto &grabs = impl_->grabs;
  for (auto it = grabs.begin(); it != grabs.end();) {
    if (it->owner == owner && it->id == id) {
      impl_->ungrab(*it);
      it = grabs.erase(it);
    } else {
      ++it;
    }
  }
}

void X11Session::ungrabAll(const void *owner) {
  auto &grabs = impl_->grabs;
  for (auto it = grabs.begin(); it != grabs.end();) {
    if (it->owner == owner) {
      impl_->ungrab(*it);
      it = grabs.erase(it);
    } else {
      ++it;
    }
  }
}

} // namespace kit::x11
