#include "kit/portal/global_shortcuts.h"

#include <algorithm>
#include <utility>

#include "kit/platform.h"

namespace kit::portal {

namespace {

constexpr const char *kGlobalShortcuts = "org.freedesktop.portal.GlobalShortcuts";
constexpr int kProbeTimeoutMs = 5'000;

// What the desktop's settings show for the keys this program takes; any
// other key gets a plain name.
struct Known {
  std::uint32_t modifiers;
  std::uint32_t key;
  const char *id;
  const char *description;
};
constexpr Known kKnown[] = {
    {kModNone, kKeyReturn, "fix", "Pelorin: fix the point (Enter)"},
    {kModControl, kKeyA, "stop", "Pelorin: stop clicking (Ctrl+A)"},
};

std::string keyName(std::uint32_t key) {
  if (key >= 'A' && key <= 'Z') return std::string(1, static_cast<char>('a' + (key - 'A')));
  if (key >= '0' && key <= '9') return std::string(1, static_cast<char>(key));
  if (key >= 0x70 && key <= 0x87) return "F" + std::to_string(key - 0x70 + 1);
  switch (key) {
  case 0x08: return "BackSpace";
  case 0x09: return "Tab";
  case 0x0D: return "Return";
  case 0x1B: return "Escape";
  case 0x20: return "space";
  case 0x21: return "Prior";
  case 0x22: return "Next";
  case 0x23: return "End";
  case 0x24: return "Home";
  case 0x25: return "Left";
  case 0x26: return "Up";
  case 0x27: return "Right";
  case 0x28: return "Down";
  case 0x2D: return "Insert";
  case 0x2E: return "Delete";
  default: return {};
  }
}

struct Target {
  std::shared_ptr<bool> alive;
  std::string session;
  std::function<void()> pressed;
};

void freeTarget(gpointer data) { delete static_cast<Target *>(data); }

struct ClosedTarget {
  GlobalShortcuts *self;
  std::shared_ptr<bool> alive;
  std::string session;
};

void freeClosedTarget(gpointer data) { delete static_cast<ClosedTarget *>(data); }

// A grab named by its `alive`, for the callbacks of its renewal.
struct GrabRef {
  GlobalShortcuts *self;
  std::shared_ptr<bool> alive;
};

void freeGrabRef(gpointer data) { delete static_cast<GrabRef *>(data); }

// A renewal that failed (the new backend not ready yet) is tried again
// after this, a few times.
constexpr guint kRetryMs = 1000;
constexpr int kRetries = 5;

} // namespace

std::string GlobalShortcuts::Trigger(std::uint32_t modifiers, std::uint32_t key) {
  if (modifiers & ~std::uint32_t{kModAlt | kModControl | kModShift | kModWin | kModNoRepeat}) return {};
  std::string name = keyName(key);
  if (name.empty()) return {};
  std::string trigger;
  if (modifiers & kModControl) trigger += "CTRL+";
  if (modifiers & kModAlt) trigger += "ALT+";
  if (modifiers & kModShift) trigger += "SHIFT+";
  if (modifiers & kModWin) trigger += "LOGO+";
  return trigger + name;
}

std::unique_ptr<GlobalShortcuts> GlobalShortcuts::open(int stepTimeoutMs) {
  auto bus = PortalBus::open();
  if (!bus) return nullptr;
  return std::unique_ptr<GlobalShortcuts>(new GlobalShortcuts(std::move(bus), stepTimeoutMs));
}

GlobalShortcuts::GlobalShortcuts(std::unique_ptr<PortalBus> bus, int stepTimeoutMs)
    : bus_(std::move(bus)), stepTimeoutMs_(stepTimeoutMs) {
  cancel_ = g_cancellable_new();
  // The portal keeps a key's session when GNOME's backend ends (it does
  // not tell), but the shell lets go of the keys the backend held.
  backendWatch_ = g_dbus_connection_signal_subscribe(
      bus_->connection(), "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
      "org.freedesktop.impl.portal", G_DBUS_SIGNAL_FLAGS_MATCH_ARG0_NAMESPACE, &GlobalShortcuts::onBackendOwner, this,
      nullptr);
  // The portal offers the interface when any installed backend has it,
  // even one that cannot run in this session (KDE's under GNOME): only a
  // session that can be made tells that the keys will work.
  probe_ = PortalCall::property(*bus_, kGlobalShortcuts, "version", kProbeTimeoutMs, [this](Variant version) {
    if (!version) {
      probed(false);
      return;
    }
    probe_ = PortalCall::request(*bus_, kGlobalShortcuts, "CreateSession", {},
                                 optionsDict({{"session_handle_token", g_variant_new_string("pelorin_probe")}}),
                                 kProbeTimeoutMs, [this](PortalResponse made) {
                                   if (made.granted()) {
                                     std::string session = made.sessionHandle();
                                     CloseSessionLater(bus_->connection(),
                                                       session.empty() ? bus_->sessionPath("pelorin_probe") : session);
                                   }
                                   probed(made.granted());
                                 });
  });
}

GlobalShortcuts::~GlobalShortcuts() {
  g_dbus_connection_signal_unsubscribe(bus_->connection(), backendWatch_);
  g_cancellable_cancel(cancel_);
  g_object_unref(cancel_);
  if (probe_ && probe_->pending()) {
    probe_.reset();
    CloseSessionLater(bus_->connection(), bus_->sessionPath("pelorin_probe"));
  }
  for (auto &grab : grabs_) {
    // A session the portal may still be making is closed by the name it
    // will have.
    if (grab->session.empty() && grab->step) grab->session = bus_->sessionPath(grab->token);
    release(*grab);
  }
}

void GlobalShortcuts::probed(bool offered) {
  offer_ = offered ? Offer::Yes : Offer::No;
  // The keys asked for meanwhile: asked of the portal now, or told that
  // there are none. A callback may ask for or give back keys: those told
  // are out of the list first.
  std::vector<std::unique_ptr<Grab>> waiting;
  for (auto it = grabs_.begin(); it != grabs_.end();) {
    if (!(*it)->step && (*it)->session.empty()) {
      waiting.push_back(std::move(*it));
      it = grabs_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto &grab : waiting) {
    if (offered) {
      start(*grab);
      grabs_.push_back(std::move(grab));
    }
  }
  if (offered) return;
  for (auto &grab : waiting) {
    Settled settled = std::move(grab->settled);
    if (settled) settled(HotKeyOutcome::Unavailable);
  }
}

void GlobalShortcuts::onActivated(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *,
                                  GVariant *parameters, gpointer data) {
  // Runs on the UI thread's loop.
  const auto *target = static_cast<const Target *>(data);
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
  const gchar *session = nullptr;
  g_variant_get_child(parameters, 0, "&o", &session);
  if (*target->alive && target->session == session && target->pressed) target->pressed();
}

void GlobalShortcuts::onClosed(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *,
                               GVariant *, gpointer data) {
  // Runs on the UI thread's loop.
  const auto *target = static_cast<const ClosedTarget *>(data);
  if (!*target->alive) return;
  for (auto &grab : target->self->grabs_) {
    if (grab->alive == target->alive && grab->session == target->session) {
      target->self->closed(*grab);
      return;
    }
  }
}

void GlobalShortcuts::closed(Grab &grab) {
  // Closed with no backend ended meanwhile: the desktop's own doing, left
  // as it is.
  if (bus_->backendEnds() == grab.backendEnds) return;
  // The session is closed already: nothing to give back.
  renew(grab, false);
}

void GlobalShortcuts::onBackendOwner(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *,
                                     GVariant *parameters, gpointer data) {
  // Runs on the UI thread's loop.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
  const gchar *oldOwner = nullptr;
  g_variant_get(parameters, "(&s&s&s)", nullptr, &oldOwner, nullptr);
  if (oldOwner && *oldOwner) static_cast<GlobalShortcuts *>(data)->backendEnded();
}

void GlobalShortcuts::backendEnded() {
  for (auto &grab : grabs_) {
    if (grab->activated) renew(*grab, true);
  }
}

GlobalShortcuts::Grab *GlobalShortcuts::find(GlobalShortcuts *self, const std::shared_ptr<bool> &alive) {
  for (auto &grab : self->grabs_) {
    if (grab->alive == alive) return grab.get();
  }
  return nullptr;
}

// The backend that held the key is gone, and the key with it: asked for
// again (a new session under the same name, bound again), the outcome told
// to nobody (the window was told already that the key is taken). A
// session the portal still keeps is closed first: the new one takes its
// name.
void GlobalShortcuts::renew(Grab &grab, bool closeFirst) {
  if (grab.activated) g_dbus_connection_signal_unsubscribe(bus_->connection(), grab.activated);
  if (grab.closedWatch) g_dbus_connection_signal_unsubscribe(bus_->connection(), grab.closedWatch);
  grab.activated = 0;
  grab.closedWatch = 0;
  grab.renewing = true;
  grab.retries = 0;
  const std::string old = std::move(grab.session);
  grab.session.clear();
  if (!closeFirst || old.empty()) {
    start(grab);
    return;
  }
  g_dbus_connection_call(bus_->connection(), kPortalBusName, old.c_str(), "org.freedesktop.portal.Session", "Close",
                         nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, cancel_, &GlobalShortcuts::onOldClosed,
                         new GrabRef{this, grab.alive});
}

void GlobalShortcuts::onOldClosed(GObject *source, GAsyncResult *result, gpointer data) {
  std::unique_ptr<GrabRef> ref(static_cast<GrabRef *>(data));
  GError *error = nullptr;
  GVariant *reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply) g_variant_unref(reply);
  // Cut as the keys went away: nothing of ours is left to touch.
  const bool cut = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  if (error) g_error_free(error);
  if (cut || !*ref->alive) return;
  // Whatever the answer: the name is free or never will be.
  Grab *grab = find(ref->self, ref->alive);
  if (grab && !(grab->step && grab->step->pending()) && grab->session.empty()) ref->self->start(*grab);
}

gboolean GlobalShortcuts::onRetry(gpointer data) {
  auto *ref = static_cast<GrabRef *>(data);
  if (Grab *grab = find(ref->self, ref->alive)) {
    grab->retry = 0;
    ref->self->start(*grab);
  }
  return G_SOURCE_REMOVE;
}

GVariant *GlobalShortcuts::shortcutList(const Grab &grab) const {
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&props, "{sv}", "description", g_variant_new_string(grab.description.c_str()));
  g_variant_builder_add(&props, "{sv}", "preferred_trigger", g_variant_new_string(grab.trigger.c_str()));
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
  g_variant_builder_add(&list, "(s@a{sv})", grab.shortcutId.c_str(), g_variant_builder_end(&props));
  return g_variant_builder_end(&list);
}

bool GlobalShortcuts::grab(const void *owner, std::uint32_t id, std::uint32_t modifiers, std::uint32_t key,
                           std::function<void()> pressed, Settled settled) {
  const std::string trigger = Trigger(modifiers & ~std::uint32_t{kModNoRepeat}, key);
  if (trigger.empty()) return false;
  // Known already to have no keys: refused at once, as the window was told.
  if (offer() == Offer::No) return false;
  ungrab(owner, id);
  // Ids are tokens too: letters, digits and '_' only.
  std::string shortcutId = "key_" + trigger;
  for (char &c : shortcutId) {
    if (!g_ascii_isalnum(c)) c = '_';
  }
  std::string description = "Pelorin: " + trigger;
  for (const Known &k : kKnown) {
    if (k.modifiers == (modifiers & ~std::uint32_t{kModNoRepeat}) && k.key == key) {
      shortcutId = k.id;
      description = k.description;
    }
  }
  // The session's token names the key for good: KDE files the shortcut
  // under it and keeps it after the session closes (inactive, still owning
  // the key), so a key taken again, in this run or the next, must come
  // back under the same name or it finds its key held by its own ghost.
  const std::string token = "pelorin_" + shortcutId;

  // The same key given back while the portal was still making its session
  // (clicking stopped and started again quickly): that session is still
  // coming, under the same name, and becomes this grab.
  for (auto &g : grabs_) {
    if (g->givenBack && g->token == token) {
      g->givenBack = false;
      g->owner = owner;
      g->id = id;
      g->pressed = std::move(pressed);
      g->settled = std::move(settled);
      g->alive = std::make_shared<bool>(true);
      return true;
    }
  }

  auto grab = std::make_unique<Grab>();
  grab->owner = owner;
  grab->id = id;
  grab->shortcutId = shortcutId;
  grab->description = description;
  grab->trigger = trigger;
  grab->token = token;
  grab->pressed = std::move(pressed);
  grab->settled = std::move(settled);
  if (offer_ == Offer::Yes) start(*grab);
  grabs_.push_back(std::move(grab));
  return true;
}

// KDE 5.27 binds the shortcuts given with the session (BindShortcuts there
// opens System Settings instead); other desktops bind them with
// BindShortcuts, which may ask the user.
void GlobalShortcuts::start(Grab &grab) {
  grab.backendEnds = bus_->backendEnds();
  GVariant *options = optionsDict(
      {{"session_handle_token", g_variant_new_string(grab.token.c_str())}, {"shortcuts", shortcutList(grab)}});
  grab.step = PortalCall::request(*bus_, kGlobalShortcuts, "CreateSession", {}, options, stepTimeoutMs_,
                                  [this, &grab](PortalResponse made) { created(grab, std::move(made)); });
}

namespace {

// Only the portal's own answer is a "no": the user dismissed the desktop's
// question (1), or the desktop would not give the key (2: GNOME 48 answers
// so when the user cancels Settings' dialog, or it will not take keys for
// this program). An error, a timeout or a portal gone refused nothing.
HotKeyOutcome outcomeOf(const PortalResponse &response) {
  return response.error.empty() ? HotKeyOutcome::Declined : HotKeyOutcome::Failed;
}

} // namespace

void GlobalShortcuts::created(Grab &grab, PortalResponse made) {
  if (made.granted()) {
    grab.session = made.sessionHandle();
    if (grab.session.empty()) grab.session = bus_->sessionPath(grab.token);
  }
  if (grab.givenBack) {
    // Given back while the portal made it: closed now that it is made.
    forget(grab);
    return;
  }
  if (!made.granted()) {
    settle(grab, outcomeOf(made));
    return;
  }
  grab.step = PortalCall::request(*bus_, kGlobalShortcuts, "ListShortcuts",
                                  {g_variant_new_object_path(grab.session.c_str())}, nullptr, stepTimeoutMs_,
                                  [this, &grab](PortalResponse listed) { this->listed(grab, std::move(listed)); });
}

void GlobalShortcuts::listed(Grab &grab, PortalResponse listed) {
  Variant held = listed.lookup("shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
  if (listed.granted() && held && g_variant_n_children(held.get()) != 0) {
    settle(grab, HotKeyOutcome::Taken);
    return;
  }
  grab.step = PortalCall::request(
      *bus_, kGlobalShortcuts, "BindShortcuts",
      {g_variant_new_object_path(grab.session.c_str()), shortcutList(grab), g_variant_new_string("")}, nullptr,
      stepTimeoutMs_, [this, &grab](PortalResponse bound) { this->bound(grab, std::move(bound)); });
}

void GlobalShortcuts::bound(Grab &grab, PortalResponse bound) {
  // The shortcuts listed in the answer are those bound. GNOME 48's backend
  // answers a binding it made with 2 (it leaves that answer unset), the
  // shortcut listed: the list tells.
  bool listed = false;
  if (Variant held = bound.lookup("shortcuts", G_VARIANT_TYPE("a(sa{sv})"))) {
    for (gsize i = 0; i < g_variant_n_children(held.get()) && !listed; ++i) {
      const gchar *id = nullptr;
      g_variant_get_child(held.get(), i, "(&s@a{sv})", &id, nullptr);
      listed = id && grab.shortcutId == id;
    }
  }
  const bool taken = bound.granted() || (bound.error.empty() && listed);
  settle(grab, taken ? HotKeyOutcome::Taken : outcomeOf(bound));
}

void GlobalShortcuts::settle(Grab &grab, HotKeyOutcome outcome) {
  Settled settled = std::move(grab.settled);
  grab.settled = nullptr;
  // A backend started again may not serve its interface in its first
  // moments: the renewal is tried again.
  if (grab.renewing && outcome == HotKeyOutcome::Failed && grab.retries < kRetries) {
    ++grab.retries;
    CloseSessionLater(bus_->connection(), grab.session);
    grab.session.clear();
    grab.retry = g_timeout_add_full(G_PRIORITY_DEFAULT, kRetryMs, &GlobalShortcuts::onRetry,
                                    new GrabRef{this, grab.alive}, &freeGrabRef);
    return;
  }
  if (outcome == HotKeyOutcome::Taken) {
    grab.renewing = false;
    // Subscribed from the UI thread with its default context in place:
    // activations run from the UI loop. The session is the signal's first
    // argument, an object path, which GDBus's arg0 filter does not match:
    // the handler compares it.
    grab.activated = g_dbus_connection_signal_subscribe(
        bus_->connection(), kPortalBusName, kGlobalShortcuts, "Activated", kPortalObjectPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &GlobalShortcuts::onActivated, new Target{grab.alive, grab.session, grab.pressed},
        &freeTarget);
    grab.closedWatch = g_dbus_connection_signal_subscribe(
        bus_->connection(), kPortalBusName, "org.freedesktop.portal.Session", "Closed", grab.session.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &GlobalShortcuts::onClosed, new ClosedTarget{this, grab.alive, grab.session},
        &freeClosedTarget);
  } else {
    forget(grab);
  }
  // Last: the callback may ask for or give back keys.
  if (settled) settled(outcome);
}

// Gives the key back without waiting: its session closed, the question
// under way withdrawn.
void GlobalShortcuts::release(Grab &grab) {
  if (grab.activated) g_dbus_connection_signal_unsubscribe(bus_->connection(), grab.activated);
  if (grab.closedWatch) g_dbus_connection_signal_unsubscribe(bus_->connection(), grab.closedWatch);
  if (grab.retry) g_source_remove(grab.retry);
  grab.retry = 0;
  grab.activated = 0;
  grab.closedWatch = 0;
  *grab.alive = false;
  grab.step.reset();
  CloseSessionLater(bus_->connection(), grab.session);
  grab.session.clear();
}

// Released and out of the list.
void GlobalShortcuts::forget(Grab &grab) {
  release(grab);
  for (auto it = grabs_.begin(); it != grabs_.end(); ++it) {
    if (it->get() == &grab) {
      // The grab may be the one whose answer runs now: nothing touches it
      // after this (its PortalCall told its answer and is done).
      grabs_.erase(it);
      return;
    }
  }
}

void GlobalShortcuts::giveBack(Grab &grab) {
  if (grab.session.empty() && grab.step && grab.step->pending()) {
    // The portal is making its session: it is closed once made (or
    // becomes the key's again if the key is asked for meanwhile).
    grab.givenBack = true;
    grab.settled = nullptr;
    grab.pressed = nullptr;
    *grab.alive = false;
    return;
  }
  forget(grab);
}

void GlobalShortcuts::ungrab(const void *owner, std::uint32_t id) {
  for (std::size_t i = 0; i < grabs_.size();) {
    Grab &g = *grabs_[i];
    if (!g.givenBack && g.owner == owner && g.id == id) {
      const std::size_t before = grabs_.size();
      giveBack(g);
      if (grabs_.size() < before) continue;
    }
    ++i;
  }
}

void GlobalShortcuts::ungrabAll(const void *owner) {
  for (std::size_t i = 0; i < grabs_.size();) {
    Grab &g = *grabs_[i];
    if (!g.givenBack && g.owner == owner) {
      const std::size_t before = grabs_.size();
      giveBack(g);
      if (grabs_.size() < before) continue;
    }
    ++i;
  }
}

} // namespace kit::portal
