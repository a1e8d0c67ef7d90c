#pragma once
// --water FILE: water the data does not show as flats (a DEM without
// flattened lakes), from a water mask raster (any value but 0 and nodata is
// water) or polygons, through GDAL, placed on the map's own grid.
#include <string>
#include <vector>

#include "ElevationReader.h"
#include "WaterBodies.h"

namespace vimport {

// Checks that `path` may be opened (no FIFO among its files) and is a
// raster or vector file GDAL reads; false with the cause.
bool checkGivenWater(const std::string& path, std::string& error);

// 1 for each sample of the map (heightmap order) the file marks as water.
// The map must have coordinates and a reference system.
bool readGivenWater(const std::string& path, const ElevationGrid& grid, std::vector<uint8_t>& water,
                    std::string& error);

// Each 4-connected part of `given` over data that the data's own water does
// not already hold becomes a body of kind Given, at the lowest height of
// the data bordering it (water stands no higher than its lowest shore), or
// of the data under it when nothing borders it.
void addGivenWater(WaterMap& water, const std::vector<uint8_t>& given, const std::vector<float>& metres,
                   const std::vector<SampleKind>& kind, int side);

}  // namespace vimport
