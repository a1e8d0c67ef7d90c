#pragma once
// The start of a flight over a newly imported map: where the camera stands
// and looks, how thick the fog is and how fast the camera moves, chosen from
// the heights and the ground size alone.
#include "Heightmap.h"

namespace vimport {

// World coordinates (sample (x, z) lies at (x - N/2, sample / 512, z - N/2)).
// Heading in degrees from north (+z), clockwise toward east (+x); pitch in
// degrees, negative looking down.
struct Pose {
    double x = 0, y = 0, z = 0;
    double heading = 0, pitch = 0;
};

// Looks at the map's most prominent relief (the block of about a sixth of
// the map whose heights differ most) from inside the map, above the ground,
// with nothing in between, so that the relief lies in the lower part of the
// picture under the sky.
Pose frameRelief(const assetgen::Heightmap& map);

// Fog density for the viewer's exp(-(density * distance)^2) fog: the map's
// far corner from `pose` keeps about half its colour, and no map is hazier
// than 60 km of real air. `metresAcross` is 0 when the ground size is unknown.
double fogDensity(const assetgen::Heightmap& map, const Pose& pose, double metresAcross);

// World units per second: 100 m/s, kept between crossing the map in 20 and
// in 60 seconds (N / 40 when the ground size is unknown).
double moveSpeed(int mapSize, double metresAcross);

}  // namespace vimport
