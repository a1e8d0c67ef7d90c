#pragma once
// A base colour map for any heightmap, painted the way the default map's
// "test.tga" is: texel (i, j) of a size x size image covers the map around
// (x, z) = ((i + 0.5) N / size, (j + 0.5) N / size), image row j runs along z
// (the TGA writer stores it bottom-up, row 0 last), and the light comes from
// the sky's sun, so the texture lines up with the terrain and looks lit.
#include "Heightmap.h"
#include "Image.h"
#include "Options.h"

namespace vimport {

struct BaseMapStyle {
    float snowLine = 88.0f;  // world units where snow begins on gentle ground
};

// RGB image; sand by the water, grass, rock on steep ground, snow up high,
// a water tint below the water plane, hill shading and cast shadows.
assetgen::Image paintBaseMap(const assetgen::Heightmap& map, int size, const BaseMapStyle& style,
                             const ProgressFn& progress = {});

// The same picture with north at the top, as a person expects a map.
assetgen::Image northUp(const assetgen::Image& baseMap);

// Texels per side: the map size, at least 512 and at most 4096 (what any
// OpenGL driver takes as one texture).
int defaultBaseMapSize(int mapSize);

}  // namespace vimport
