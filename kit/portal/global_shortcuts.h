#pragma once
// System-wide keys through the GlobalShortcuts portal (KDE Plasma 5.27+,
// GNOME 48+), for the UI thread. Each key taken is a shortcut session of
// its own, so one key can be given back (its session closed) while the
// other stays. The desktop may let the user bind another key to it. The
// keys held when a portal backend ends (GNOME's crashed and is started
// again: the shell let go of them) are asked for again, told to nobody.
//
// Nothing here waits for the portal: every question is asked without
// waiting (PortalCall) and answered from the UI thread's loop, so a portal
// that is slow, shows a dialog or never answers freezes nothing. A key is
// asked for at once and its outcome told later.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/platform.h"
#include "kit/portal/portal_call.h"

namespace kit::portal {

class GlobalShortcuts {
public:
  using Settled = std::function<void(HotKeyOutcome)>;
  static constexpr int kStepTimeoutMs = 20'000;

  // nullptr without a session bus. Whether the portal can take keys in
  // this session is asked now and known later (offer()); keys asked for
  // meanwhile wait for that answer. `stepTimeoutMs` bounds each question
  // of taking a key.
  static std::unique_ptr<GlobalShortcuts> open(int stepTimeoutMs = kStepTimeoutMs);
  // Withdraws every question still open and gives back every key, without
  // waiting for the portal.
  ~GlobalShortcuts();
  GlobalShortcuts(const GlobalShortcuts &) = delete;
  GlobalShortcuts &operator=(const GlobalShortcuts &) = delete;

  enum class Offer { Asking, Yes, No };
  Offer offer() const { return offer_; }

  // As linuxos::Desktop::grabHotKeyLater: true when asked for (false for a
  // key the portal cannot be offered); `settled` runs once from the UI
  // thread's loop with the outcome, never once the key was given back.
  // `pressed` runs from that loop on each activation.
  bool grab(const void *owner, std::uint32_t id, std::uint32_t modifiers, std::uint32_t key,
            std::function<void()> pressed, Settled settled);
  // Gives the key back: its session closed, or, while the portal is still
  // making it, closed as soon as it is made.
  void ungrab(const void *owner, std::uint32_t id);
  void ungrabAll(const void *owner);

  // The portal's trigger text for a Windows hot key ("Return", "CTRL+a"),
  // empty when it has none here.
  static std::string Trigger(std::uint32_t modifiers, std::uint32_t key);

private:
  struct Grab {
    const void *owner = nullptr;
    std::uint32_t id = 0;
    std::string shortcutId, description, trigger;
    std::string token;   // the session's handle token: names the key for good
    std::string session; // known once the portal made it
    unsigned activated = 0;
    unsigned closedWatch = 0; // the portal closing the session
    unsigned backendEnds = 0; // the backends' ends seen when the session was asked for
    bool renewing = false;    // asked for again after a backend ended: told to nobody
    int retries = 0;          // of the renewal, after a failure
    guint retry = 0;          // the timer of the next
    bool givenBack = false;   // given back while the portal was making its session
    std::function<void()> pressed;
    Settled settled;
    std::unique_ptr<PortalCall> step; // the question under way
    // Cleared when the key is given back: an activation already queued on
    // the loop then does nothing.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  };
  GlobalShortcuts(std::unique_ptr<PortalBus> bus, int stepTimeoutMs);
  void probed(bool offered);
  void start(Grab &grab);
  void created(Grab &grab, PortalResponse response);
  void listed(Grab &grab, PortalResponse response);
  void bound(Grab &grab, PortalResponse response);
  void settle(Grab &grab, HotKeyOutcome outcome);
  void release(Grab &grab);
  void forget(Grab &grab);
  void giveBack(Grab &grab);
  GVariant *shortcutList(const Grab &grab) const;
  void closed(Grab &grab);
  void backendEnded();
  void renew(Grab &grab, bool closeFirst);
  static Grab *find(GlobalShortcuts *self, const std::shared_ptr<bool> &alive);
  static void onBackendOwner(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *,
                             GVariant *parameters, gpointer data);
  static void onOldClosed(GObject *source, GAsyncResult *result, gpointer data);
  static gboolean onRetry(gpointer data);
  static void onClosed(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *, GVariant *,
                       gpointer data);
  static void onActivated(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *,
                          GVariant *parameters, gpointer data);

  std::unique_ptr<PortalBus> bus_;
  int stepTimeoutMs_;
  Offer offer_ = Offer::Asking;
  std::unique_ptr<PortalCall> probe_;
  std::vector<std::unique_ptr<Grab>> grabs_;
  unsigned backendWatch_ = 0;
  GCancellable *cancel_ = nullptr; // cuts the closes a renewal waits for
};

} // namespace kit::portal
