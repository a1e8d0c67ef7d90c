#pragma once
// Measuring on the map's full-resolution heights: the ground a ray from the
// eye meets first, the profile of a line over the ground, and the distances
// between two points. GL-free. The ground is each cell's bilinear surface
// through its four samples, the same surface the heights of a track, a
// pick and a profile are read from, so the level of detail drawn (which
// cuts ridges and fills hollows) never moves a measurement.
#include <cstddef>
#include <vector>

#include "terrain/HeightScale.h"
#include "terrain/LoadedMap.h"
#include "terrain/Tracks.h"

// The first point where the ray origin + t * direction (t from 0 to
// maxDistance, world units) meets the ground of `map` as `heights` stands it
// up. False when it meets none on the map.
bool castRayOnGround(const LoadedMap& map, const HeightScale& heights, const double origin[3],
                     const double direction[3], double maxDistance, double hit[3]);

// Whether measurements on `map` are in metres (a map placed on the Earth by
// its georeference) or in world units (one sample a unit, heights as the
// map's own vertical scale stands them, without the viewer's exaggeration).
inline bool measuresInMetres(const LoadedMap& map) { return map.georeference.placed; }

// The ground's height under world (x, z) in the map's measuring unit
// (metres above sea level, or world units); false off the map.
bool groundHeightAt(const LoadedMap& map, const HeightScale& heights, double x, double z, double& height);

struct ProfilePoint {
    double distance = 0;  // horizontal, from the line's start (metres or world units)
    double x = 0, z = 0;  // world
    double lat = 0, lon = 0;  // degrees; 0 on a map without a place
    double height = 0;
    bool gapBefore = false;  // the line left the map between the point before and this one
};

struct GroundProfile {
    bool metres = false;
    std::vector<ProfilePoint> points;  // the points on the map, in order
    double horizontal = 0;   // the line's whole horizontal length
    double alongGround = 0;  // with the rises and falls between the points on the map
    double ascent = 0, descent = 0;
    double lowest = 0, highest = 0;
};

// The profile of `line` over the ground: a point at each vertex and at each
// crossing of a column or a row of samples (between two crossings the
// bilinear heights change smoothly, and a ridge along a column is met at its
// sample). `exactLatLon`: each point's latitude and longitude through the
// map's georeference, for a line of few, far-apart vertices (a measure);
// otherwise they are interpolated between the vertices. Steps off the map
// count their horizontal length and nothing else.
GroundProfile groundProfile(const LoadedMap& map, const HeightScale& heights, const TrackLine& line,
                            bool exactLatLon);

struct Measurement {
    bool metres = false;
    double straight = 0;     // through the air, between the two ground points
    double alongGround = 0;  // over the ground between them
    double heightDifference = 0;  // second minus first
};

// Between the ground points under world (x0, z0) and (x1, z1); false when
// either is off the map.
bool measureBetween(const LoadedMap& map, const HeightScale& heights, double x0, double z0, double x1, double z1,
                    Measurement& out);
