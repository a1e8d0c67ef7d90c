#pragma once
// An image that GDAL can place on the ground (an orthophoto, a satellite
// scene, a scanned map, in its own reference system and resolution) warped
// onto a map's window as its base map.
#include <string>

#include "Georeference.h"
#include "Image.h"

namespace vimport {

// True when `path` is an image a drape can be made of: it opens (every file
// GDAL reads for it a regular file), has three or four bands, coordinates and
// a reference system. Checked before the map is read, so that a bad drape
// stops the run at once. False with the cause, naming the file, in `error`.
bool checkDrapeImage(const std::string& path, std::string& error);

// Warps `path` onto the map placed by `map` into `baseMap` (RGB, rows along
// z as the base map's, texel (i, j) around map point ((i + 0.5) N / S,
// (j + 0.5) N / S)). Texels the image does not cover keep their colour;
// `covered` is the share of texels it does cover (0 .. 1). An image much
// finer than the base map is first read at about the base map's resolution
// (through its overviews when it has them), so that the warp holds no more
// than a few times the base map, however large the image.
// False with the cause in `error` when the image cannot be read or placed.
bool drapeImage(const std::string& path, const MapPlacement& map, assetgen::Image& baseMap, double& covered,
                std::string& error);

// Bytes a drape holds on top of the base map's own image, for the memory
// estimate: the warp's target and alpha, the image read at about the base
// map's resolution, and the warp's working memory.
double drapeBytes(int baseMapSize);

}  // namespace vimport
