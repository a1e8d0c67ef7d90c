#pragma once
// What a frame's levels cost the picture: the frame against the same pose
// drawn with every patch at level 0, and the pop of a level step (the
// picture drawn with the previous frame's levels against the stepped ones).
#include <cstdint>
#include <vector>

class Terrain;
struct TerrainPatch;

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

struct PictureDistance {
    double rmse = 0;      // root mean square over all channels, in grey levels (0 .. 255)
    double offShare = 0;  // share of the pixels with a channel off by more than 8 / 255
};

PictureDistance pictureDistance(const Picture& a, const Picture& b);

// The frame's visible patches (Render empties the terrain's list): makes them
// the terrain's visible list again, in this order.
void relinkVisible(Terrain& terrain, TerrainPatch* const* visible, int count);

// The terrain pass alone (no overlays) of these patches at their current
// levels, from the camera's current pose, read back from the frame.
Picture scenePicture(Terrain& terrain, TerrainPatch* const* visible, int count);

// The same with the levels replaced by `levels` (one per patch of the map, in
// the terrain's patch order; a negative entry keeps the patch's level); the
// patches' levels are given back afterwards.
Picture scenePictureAt(Terrain& terrain, TerrainPatch* const* visible, int count, const std::vector<int>& levels);

// The level of each of these patches, in the terrain's patch order; -1 for
// every other patch.
std::vector<int> visibleLevels(const Terrain& terrain, TerrainPatch* const* visible, int count);
