#pragma once
// An image that GDAL can place on the ground (an orthophoto, a satellite
// scene, a scanned map, in its own reference system and resolution) warped
// onto a map's window as its base map.
#include <string>

#include "Georeference.h"
#include "Image.h"

namespace vimport {

// Warps `path` onto the map placed by `map` into `baseMap` (RGB, rows along
// z as the base map's, texel (i, j) around map point ((i + 0.5) N / S,
// (j + 0.5) N / S)). Texels the image does not cover keep their colour.
// False with the cause in `error` when the image cannot be read or placed.
bool drapeImage(const std::string& path, const MapPlacement& map, assetgen::Image& baseMap, std::string& error);

}  // namespace vimport
