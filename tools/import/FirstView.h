#pragma once
// The start of a flight over a newly imported map: where the camera stands
// and looks, how thick the fog is and how fast the camera moves, chosen from
// the heights and the ground size alone.
#include <cmath>
#include <cstdint>
#include <vector>

#include "Heightmap.h"

namespace vimport {

// World coordinates (sample (x, z) lies at (x - N/2, its world height, z - N/2),
// the world height as the viewer shows it with the map's vertical scale F).
// Heading in degrees from north (+z), clockwise toward east (+x); pitch in
// degrees, negative looking down.
struct Pose {
    double x = 0, y = 0, z = 0;
    double heading = 0, pitch = 0;
};

// Looks at the map's most prominent relief (the block of about a sixth of
// the map whose heights differ most) from inside the map, above the ground,
// with nothing in between. Without the ground size (`metresAcross` 0) from
// far enough back that the relief lies in the lower part of the picture
// under the sky; with it as a person would stand there: about 1.5 km from
// the summit and a little above it, the horizon in the picture's upper third.
// Of sixteen headings (and of up to four blocks of relief, the most
// prominent preferred) it takes the one whose picture shows the most of the
// data and the least of what lies beyond it (`outside`: 1 for each sample
// beyond the data, or null), the most varied light on the land, and on a
// map with both land and sea, both of them, lit from the side by the base
// map's light (from `lightHeading` degrees; not finite: the sky's sun).
Pose frameRelief(const assetgen::Heightmap& map, double verticalScale = 1, double metresAcross = 0,
                 const std::vector<uint8_t>* outside = nullptr, double lightHeading = NAN);

// Fog density for the viewer's exp(-(density * distance)^2) fog: the map's
// far corner from `pose` keeps about half its colour, and no map is hazier
// than 60 km of real air. `metresAcross` is 0 when the ground size is unknown.
double fogDensity(const assetgen::Heightmap& map, const Pose& pose, double metresAcross);

// The start script's movement speed. With the ground size known the viewer
// takes `setmovementspeed` as metres per second over the ground, so this is
// metres: 50 m/s, a light aircraft flying slowly, but at least half a sample
// a second and no faster than crossing the map in 20 seconds. Without it,
// world units per second: N / 40.
double moveSpeed(int mapSize, double metresAcross);

}  // namespace vimport
