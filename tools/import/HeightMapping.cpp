#include "HeightMapping.h"

#include <algorithm>
#include <cmath>

namespace vimport {

HeightMapping chooseMapping(double minM, double maxM, double metresAcross, bool metresKnown,
                            const HeightOptions& options) {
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
    m.samplesPerMetre = trueScale;
    if (options.seaLevel)
        m.offset = kSeaLevelSample;
    else
        m.base = minM;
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
        out.samples[i] = uint16_t(s);
    }
    return out;
}

}  // namespace vimport
