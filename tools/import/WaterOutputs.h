#pragma once
// The data mask and the water of one raster import, as the files beside the
// heightmap hold them and as the summary names them.
#include <ostream>
#include <string>

#include "ElevationReader.h"
#include "HeightMapping.h"
#include "OutputFiles.h"
#include "WaterBodies.h"

namespace vimport {

struct WaterOutputs {
    WaterMap water;
    // 1 for each sample of a lake, kept past writeWaterFiles for the base
    // map to paint lakes in the water's colour; empty without lakes.
    std::vector<uint8_t> lakeSamples;
    std::string givenFile;
    size_t dataSamples = 0, otherSamples = 0;
};

// From the grid's heights in metres (before they become samples) and what
// each sample is. The sea is looked for when 0 m is sea level, lakes when
// the heights are metres and the ground size is known.
// `givenFile` (--water, or "") adds the water it marks.
bool waterOutputs(const ElevationGrid& grid, bool seaLevel, const std::string& givenFile, WaterOutputs& w,
                  std::string& error);

// Writes NAME.mask from `kind` and NAME.water, then lets go of `kind` and
// the water's per-sample ids (the files hold them now) before the base map
// is painted; only which samples are lakes stays (lakeSamples).
bool writeWaterFiles(PendingFile& mask, PendingFile& waterFile, std::vector<SampleKind>& kind,
                     WaterOutputs& w, int side, const HeightMapping& mapping, std::string& error);

void printWater(std::ostream& out, const WaterOutputs& w, const std::string& maskPath, const std::string& waterPath);

}  // namespace vimport
