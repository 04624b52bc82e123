/*
 * Asks the compositor for its monitor scales over D-Bus, then sizes each portal stream's picture
 * with the scale found at the same place. The two functions share only the Scales map, keyed by
 * exact logical origin, so a stream matches only when both sources report the same corner. A
 * failed call, another layout mode or an unmatched corner all end in a factor of 1.
 */
#include "kit/portal/display_layout.h"

#include <cmath>

namespace kit::portal {

namespace {
constexpr std::uint32_t kLogicalLayout = 1;
} // namespace

Scales MonitorScales(PortalBus &bus) {
  Scales scales;
  // Cut by a stop as the portal's own calls.
  Variant reply = bus.invoke("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                             "org.gnome.Mutter.DisplayConfig", "GetCurrentState", nullptr,
                             G_VARIANT_TYPE("(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})"), 2000);
  if (!reply) return scales;
  GVariant *state = reply.get();
  Variant logical(g_variant_get_child_value(state, 2));
  Variant properties(g_variant_get_child_value(state, 3));
  guint32 layout = 0;
  if (!g_variant_lookup(properties.get(), "layout-mode", "u", &layout)) layout = 0;
  for (gsize i = 0; layout == kLogicalLayout && i < g_variant_n_children(logical.get()); ++i) {
    gint32 x = 0, y = 0;
    gdouble scale = 1;
    Variant monitor(g_variant_get_child_value(logical.get(), i));
    g_variant_get_child(monitor.get(), 0, "i", &x);
    g_variant_get_child(monitor.get(), 1, "i", &y);
    g_variant_get_child(monitor.get(), 2, "d", &scale);
    if (scale > 0) scales[{x, y}] = scale;
  }
  return scales;
}

std::vector<PlacedStream> PlaceStreams(const PortalResponse &response, const Scales &scales) {
  std::vector<PlacedStream> streams;
  bool positioned = true;
  for (const PortalStream &s : response.streams()) {
    // Noted before the size check, so a stream skipped for an empty size still counts as lacking a
    // position.
    positioned = s.positioned && positioned;
    if (s.width <= 0 || s.height <= 0) continue;
    const auto scale = scales.find({s.x, s.y});
    const double factor = scale == scales.end() ? 1.0 : scale->second;
    // The rectangle stays logical while the picture is scaled: 1536x864 at 1.25 gives 1920x1080.
    streams.push_back({s.node,
                       {{s.x, s.y, s.x + s.width, s.y + s.height},
                        static_cast<std::int32_t>(std::lround(s.width * factor)),
                        static_cast<std::int32_t>(std::lround(s.height * factor))}});
  }
  // Counts only the streams kept: a lone usable one survives even without a position.
  if (!positioned && streams.size() > 1) streams.clear();
  return streams;
}

} // namespace kit::portal
