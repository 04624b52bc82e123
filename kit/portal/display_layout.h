#pragma once
// The desktop's layout as the RemoteDesktop portal's streams give it, for
// PortalInjector: each monitor's place on the desktop and the size of its
// stream's picture, in which absolute motion is given.

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "kit/portal/portal_request.h"
#include "kit/screen_layout.h"

namespace kit::portal {

// A monitor's stream: its PipeWire node, where the monitor is on the
// desktop (logical pixels), and the size of its stream's picture.
struct PlacedStream {
  std::uint32_t node = 0;
  StreamPlace place;
};

// Each monitor's scale by its place on the desktop, where the compositor
// draws the desktop in logical pixels and each monitor's picture at its
// own scale; empty where it does not (every stream pixel is then a desktop
// pixel).
//
// A monitor stream's `position` and `size` are the monitor's logical
// geometry (mutter 43 hands the portal its logical monitor's layout), but
// its picture, and the absolute motion given for it, are in the stream's
// own pixels: the logical size times the monitor's scale, rounded, when
// mutter lays monitors out logically ("layout-mode" 1, fractional scaling),
// the logical size itself otherwise. The portal tells no scale; mutter's
// DisplayConfig does, on the session bus of a GNOME session. Elsewhere
// (KDE) there is no such service and the stream's size is taken as given.
using Scales = std::map<std::pair<std::int32_t, std::int32_t>, double>;
Scales MonitorScales(PortalBus &bus);

// The monitor streams of Start's results, placed on the desktop. A single
// stream without a position (KDE 5.27 gives none) starts at the origin.
// Several without positions cannot be placed, and are not used: KDE 5.27
// moves the pointer on the last stream's monitor whichever stream is
// named, so a point on any other monitor would be clicked somewhere else.
std::vector<PlacedStream> PlaceStreams(const PortalResponse &response, const Scales &scales);

} // namespace kit::portal
