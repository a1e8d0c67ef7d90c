#include "HeightMapping.h"

#include <algorithm>
#include <cmath>

namespace vimport {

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

MappedHeights applyMapping(const std::vector<float>& metres, const HeightMapping& mapping) {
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
        if (mapping.seaFloorSample >= 0 && s <= kSeaLevelSample) s = std::min(s, mapping.seaFloorSample);
        out.samples[i] = uint16_t(s);
    }
    return out;
}

}  // namespace vimport
