#include "HeightMapping.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vimport {

namespace {

// The most samples a metre that keep 0 m on its sample, the whole relief
// and the sea floor within 0 .. 65535.
double seaLevelRange(double minM, double maxM, double seaFloorUnits, double metresPerUnit) {
    double k = HUGE_VAL;
    if (maxM > 0) k = std::min(k, (kMaxSample - kSeaLevelSample) / maxM);
    if (minM < 0) k = std::min(k, kSeaLevelSample / -minM);
    if (seaFloorUnits > 0) k = std::min(k, kSeaLevelSample / (seaFloorUnits * metresPerUnit));
    return k;
}

// The step `k` (samples a metre) moved to one whose vertical scale
// F = trueScale / k the viewer takes: finer than a millimetre where the
// samples lie so close that a millimetre step needs F above the viewer's
// limit and the relief leaves room for it, coarser where F would be too
// small to write. Past both it stays, and the caller refuses the map.
double viewerStep(double k, double trueScale, double mostK) {
    if (trueScale / k > kMostVerticalScale) k = std::min(mostK, trueScale / kMostVerticalScale * (1 + 1e-9));
    if (trueScale / k < kLeastVerticalScale) k = trueScale / kLeastVerticalScale;
    return k;
}

}  // namespace

double seaFloorDepth(double farDistance) {
    const double nearDistance = 0.5, depthSteps = 16777216.0;  // 2^24
    return 4 * farDistance * farDistance / (nearDistance * depthSteps);
}

HeightMapping chooseMapping(double minM, double maxM, double metresAcross, bool metresKnown,
                            const HeightOptions& options, double seaFloorUnits) {
    HeightMapping m;
    // A pixel size far outside anything measured on the ground gives no
    // usable proportion; such a map is fitted like one without georeferencing.
    const double trueScale = kSamplesPerUnit * options.exaggerate / metresAcross;
    if (options.fit || !metresKnown || !std::isfinite(trueScale) || !(trueScale > 0)) {
        m.fitted = true;
        if (options.seaLevel) {
            m.offset = kSeaLevelSample;
            double up = maxM > 0 ? (kMaxSample - kSeaLevelSample) / maxM : HUGE_VAL;
            double down = minM < 0 ? kSeaLevelSample / -minM : HUGE_VAL;
            m.samplesPerMetre = std::isfinite(std::min(up, down)) ? std::min(up, down) : 0;
        } else if (maxM > minM) {
            m.samplesPerMetre = kMaxSample / (maxM - minM);
            m.base = minM;
        } else {
            // A flat input: one world unit above the water, so it shows.
            m.samplesPerMetre = 0;
            m.offset = kWaterSample + kSamplesPerUnit;
        }
        return m;
    }
    // A world unit up is metresAcross / exaggerate metres.
    const double metresPerUnit = metresAcross / options.exaggerate;
    double k = kMostSamplesPerMetre;
    if (options.seaLevel) {
        m.offset = kSeaLevelSample;
        if (maxM > 0) k = std::min(k, (kMaxSample - kSeaLevelSample) / maxM);
        if (minM < 0) k = std::min(k, kSeaLevelSample / -minM);
        if (seaFloorUnits > 0) k = std::min(k, kSeaLevelSample / (seaFloorUnits * metresPerUnit));
        k = viewerStep(k, trueScale, seaLevelRange(minM, maxM, seaFloorUnits, metresPerUnit));
    } else {
        // The lowest point stays at height 0 (F = 1) unless the relief
        // would not fit that way.
        m.base = minM;
        k = trueScale;
        if (maxM > minM) k = std::min(k, kMaxSample / (maxM - minM));
    }
    m.samplesPerMetre = k;
    m.verticalScale = k == trueScale ? 1.0 : kSamplesPerUnit / (k * metresPerUnit);
    if (options.seaLevel && seaFloorUnits > 0)
        m.seaFloorSample = std::floor(kWaterSample - seaFloorUnits * kSamplesPerUnit / m.verticalScale);
    return m;
}

namespace {

// Distance of every sample from the nearest `land` sample, in samples, by a
// two-pass chamfer (1 along a row or column, 1.4 diagonally: within 8 % of
// the true distance, which is all a shelf needs). Infinite without land.
std::vector<float> distanceFromLand(const std::vector<bool>& land, int width) {
    const float inf = std::numeric_limits<float>::infinity(), diagonal = 1.4f;
    const int height = width > 0 ? int(land.size() / size_t(width)) : 0;
    std::vector<float> d(land.size(), inf);
    for (size_t i = 0; i < land.size(); ++i)
        if (land[i]) d[i] = 0;
    auto at = [&](int x, int z) -> float& { return d[size_t(z) * size_t(width) + size_t(x)]; };
    for (int z = 0; z < height; ++z)
        for (int x = 0; x < width; ++x) {
            float& v = at(x, z);
            if (x > 0) v = std::min(v, at(x - 1, z) + 1);
            if (z > 0) {
                v = std::min(v, at(x, z - 1) + 1);
                if (x > 0) v = std::min(v, at(x - 1, z - 1) + diagonal);
                if (x + 1 < width) v = std::min(v, at(x + 1, z - 1) + diagonal);
            }
        }
    for (int z = height - 1; z >= 0; --z)
        for (int x = width - 1; x >= 0; --x) {
            float& v = at(x, z);
            if (x + 1 < width) v = std::min(v, at(x + 1, z) + 1);
            if (z + 1 < height) {
                v = std::min(v, at(x, z + 1) + 1);
                if (x + 1 < width) v = std::min(v, at(x + 1, z + 1) + diagonal);
                if (x > 0) v = std::min(v, at(x - 1, z + 1) + diagonal);
            }
        }
    return d;
}

}  // namespace

MappedHeights applyMapping(const std::vector<float>& metres, const HeightMapping& mapping, int samplesPerRow) {
    MappedHeights out;
    out.samples.resize(metres.size());
    for (size_t i = 0; i < metres.size(); ++i) {
        double s = std::round(mapping.sampleOf(metres[i]));
        if (!(s >= 0)) {  // a height that is not a number counts as below
            ++out.clampedLow;
            s = 0;
        } else if (s > kMaxSample) {
            ++out.clampedHigh;
            s = kMaxSample;
        }
        out.samples[i] = uint16_t(s);
    }
    if (mapping.seaFloorSample < 0 || samplesPerRow <= 0 || out.samples.size() % size_t(samplesPerRow) != 0)
        return out;
    std::vector<bool> land(out.samples.size());
    for (size_t i = 0; i < land.size(); ++i) land[i] = out.samples[i] > kSeaLevelSample;
    const std::vector<float> fromLand = distanceFromLand(land, samplesPerRow);
    const double fullDepth = kWaterSample - mapping.seaFloorSample;  // samples under the plane
    for (size_t i = 0; i < out.samples.size(); ++i) {
        if (land[i]) continue;
        const double share = std::min(1.0, double(fromLand[i]) / kSeaShelfSamples);
        const double floor = std::floor(kWaterSample - fullDepth * share);
        out.samples[i] = uint16_t(std::min(double(out.samples[i]), std::max(floor, 0.0)));
    }
    return out;
}

}  // namespace vimport
