#pragma once
// From elevations in metres to the viewer's 16-bit samples (units in
// base/HeightmapFormat.h).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Options.h"
#include "base/HeightmapFormat.h"
#include "base/VerticalMapping.h"

namespace vimport {

constexpr double kSamplesPerUnit = HeightmapFormat::SamplesPerWorldUnit;
constexpr double kWaterSample = HeightmapFormat::WaterSample;
constexpr double kMaxSample = HeightmapFormat::MaxSample;
// Where 0 m goes with sea level: the whole sample below the plane, so that
// 0 m rounds under the water and a sea at 0 m is drawn as water.
constexpr double kSeaLevelSample = HeightmapFormat::SeaLevelSample;

// The finest height step a map is given: no elevation model measures finer
// than a millimetre, and a flat map would otherwise get an endless scale.
constexpr double kMostSamplesPerMetre = 1000;
// The vertical scales the viewer takes (tersetverticalscale refuses a scale
// above its limit, HeightScale::kMostVerticalScale) and the least the start
// script writes with enough digits. The step is made finer than a millimetre
// where that keeps F within them; a map whose relief leaves no step that
// does is refused (see chooseMapping).
constexpr double kMostVerticalScale = 10000;
constexpr double kLeastVerticalScale = 0.001;

// Depth (world units) that a sea floor needs under the water plane so that
// the water wins the depth test up to `farDistance`: a 24-bit depth buffer
// with the viewer's near plane at 0.5 resolves about z^2 / (0.5 * 2^24) at
// distance z; four times that leaves room for the slope of the floor and
// the rasteriser's rounding. 11.9 units at the default far distance 5000.
double seaFloorDepth(double farDistance);

// sample = offset + (metres - base) * samplesPerMetre.
struct HeightMapping {
    double samplesPerMetre = 0;
    double base = 0;    // elevation that lands on `offset`
    double offset = 0;
    bool fitted = false;  // the scale was chosen to fill the range, not from the ground size
    // The viewer's vertical scale F: world units up per 1/512 of a sample
    // step, so that a map shows true proportions (times --exaggerate)
    // whatever its samples per metre. 1 for a fitted map.
    double verticalScale = 1;
    // Samples at or below sea level go no higher than this one, deep enough
    // under the water plane for the water to hide them at any distance; -1
    // when the map has no known sea level.
    double seaFloorSample = -1;
    double metresPerUnitUp() const {
        return samplesPerMetre > 0 ? kSamplesPerUnit / (samplesPerMetre * verticalScale) : 0;
    }
    // The viewer's world height of a sample on this map (tersetverticalscale
    // F, exaggeration 1): heights stretch about the water level, which stays
    // where it is whatever F is. An imported map keeps the default level.
    VerticalMapping<double> upInWorld() const { return {verticalScale, 1}; }
    double worldHeight(double sample) const { return upInWorld().exactWorldOfSample(sample); }
    double sampleOf(double metres) const { return offset + (metres - base) * samplesPerMetre; }
    double metresOf(double sample) const { return samplesPerMetre > 0 ? base + (sample - offset) / samplesPerMetre : 0; }
};

// Chooses the mapping for elevations minM .. maxM on a map whose samples lie
// metresAcross apart. True proportions (one world unit up is as many metres
// as one across, times the exaggeration) unless fitting is asked for or the
// ground size is unknown. Without sea level the lowest point becomes sample 0;
// with it 0 m becomes kSeaLevelSample, just under the water plane. Fitting
// with sea level keeps 0 m there and takes the largest scale that keeps both
// ends in range, with F = 1.
//
// With true proportions the samples per metre are the most that hold the
// whole relief (and, when `seaFloorUnits` > 0, a sea floor that many world
// units under the water plane) in 0 .. 65535, so that no height is clamped
// and none loses precision; F makes up the proportions. F stays within
// kLeastVerticalScale .. kMostVerticalScale where the relief allows; above
// it (true proportions taller than 65 536 samples at the viewer's largest
// F) the caller must refuse the map.
HeightMapping chooseMapping(double minM, double maxM, double metresAcross, bool metresKnown,
                            const HeightOptions& options, double seaFloorUnits = 0);

struct MappedHeights {
    std::vector<uint16_t> samples;
    size_t clampedLow = 0, clampedHigh = 0;
};

// The sea floor reaches its full depth this many samples out from the
// nearest land. A floor at full depth right at the shore is a cliff of 12 or
// more world units that the translucent water shows as a bright wall along
// every coast; over 16 samples it is a shelf of 0.74 units a sample at the
// usual depth. The first sea sample, 1/16 of the depth under the plane,
// still wins the depth test out to about 2000 units, where a sample is a
// quarter of a pixel wide.
constexpr int kSeaShelfSamples = 16;

// Rounds each mapped height to the nearest sample; heights outside 0 .. 65535
// are clamped and counted. With a sea floor, every sample that rounds to sea
// level or below lies under the water plane at least min(1, d / 16) of the
// floor's depth, d its distance in samples from the nearest land sample on
// the square grid `samplesPerRow` wide (deeper ones keep their depth): the
// land keeps its heights, so the 0 m line moves by less than one sample.
MappedHeights applyMapping(const std::vector<float>& metres, const HeightMapping& mapping, int samplesPerRow);

}  // namespace vimport
