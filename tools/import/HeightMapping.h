#pragma once
// From elevations in metres to the viewer's 16-bit samples (units in
// base/HeightmapFormat.h).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Options.h"
#include "base/HeightmapFormat.h"

namespace vimport {

constexpr double kSamplesPerUnit = HeightmapFormat::SamplesPerWorldUnit;
constexpr double kWaterSample = HeightmapFormat::WaterSample;
constexpr double kMaxSample = HeightmapFormat::MaxSample;
// Where 0 m goes with sea level: the whole sample below the plane, so that
// 0 m rounds under the water and a sea at 0 m is drawn as water.
constexpr double kSeaLevelSample = HeightmapFormat::SeaLevelSample;

// sample = offset + (metres - base) * samplesPerMetre.
struct HeightMapping {
    double samplesPerMetre = 0;
    double base = 0;    // elevation that lands on `offset`
    double offset = 0;
    bool fitted = false;  // the scale was chosen to fill the range, not from the ground size
    double metresPerUnitUp() const { return samplesPerMetre > 0 ? kSamplesPerUnit / samplesPerMetre : 0; }
    double sampleOf(double metres) const { return offset + (metres - base) * samplesPerMetre; }
    double metresOf(double sample) const { return samplesPerMetre > 0 ? base + (sample - offset) / samplesPerMetre : 0; }
};

// Chooses the mapping for elevations minM .. maxM on a map whose samples lie
// metresAcross apart. True proportions (one world unit up is as many metres
// as one across, times the exaggeration) unless fitting is asked for or the
// ground size is unknown. Without sea level the lowest point becomes sample 0;
// with it 0 m becomes kSeaLevelSample, just under the water plane. Fitting
// with sea level keeps 0 m there and takes the largest scale that keeps both
// ends in range.
HeightMapping chooseMapping(double minM, double maxM, double metresAcross, bool metresKnown,
                            const HeightOptions& options);

struct MappedHeights {
    std::vector<uint16_t> samples;
    size_t clampedLow = 0, clampedHigh = 0;
};

// Rounds each mapped height to the nearest sample; heights outside 0 .. 65535
// are clamped and counted.
MappedHeights applyMapping(const std::vector<float>& metres, const HeightMapping& mapping);

}  // namespace vimport
