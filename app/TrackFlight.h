#pragma once
// A flight along a loaded track: at a height over the ground, at a speed,
// looking ahead along the smoothed track and turning no faster than is
// comfortable to watch. GL-free: it reads the map's heights and
// georeference only.
#include <string>

#include "camera/Flight.h"
#include "terrain/HeightScale.h"

struct LoadedMap;
struct TrackLine;

// The turn rate keys are held to, degrees a second, in heading and pitch.
// The path between keys eases from one key's rate to the next and stays
// under kComfortableTurn: about what a pan in a film or a seated viewer's
// head turn stays under before the picture smears or the viewer is unsettled.
constexpr double kKeyTurnRate = 12, kComfortableTurn = 20;
// The track is smoothed over this many metres each way: a GPS's scatter of
// a few metres and the corners of a drawn route, not its bends.
constexpr double kTrackSmoothingMetres = 50;
// A flight along a track gathers speed over its first seconds and slows
// over its last, evenly.
constexpr double kFollowEaseSeconds = 3;
// The widest heights and speeds flightfollow takes.
constexpr double kMostFollowHeight = 100000, kMostFollowSpeed = 100000;

// The keys of a flight along `line` on `map` (its heights as the viewer
// shows them: `heights`), `heightMetres` over the ground at `speed` metres
// a second over the ground, into `flight` (its path not yet worked out).
// False with `error` one "ERROR: " line when the map has no place or the
// line has no stretch on the map to follow; `flight` is then untouched.
bool buildTrackFlight(const TrackLine& line, const LoadedMap& map, const HeightScale& heights, double heightMetres,
                      double speed, Flight& flight, std::string& error);
