#include "HeightMapping.h"

#include <algorithm>
#include <cmath>

namespace vimport {

HeightMapping chooseMapping(double minM, double maxM, double metresAcross, bool metresKnown,
                            const HeightOptions& options) {
    HeightMapping m;
    if (options.fit || !metresKnown) {
        m.fitted = true;
        if (options.seaLevel) {
            m.offset = kWaterSample;
            double up = maxM > 0 ? (kMaxSample - kWaterSample) / maxM : HUGE_VAL;
            double down = minM < 0 ? kWaterSample / -minM : HUGE_VAL;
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
    m.samplesPerMetre = kSamplesPerUnit * options.exaggerate / metresAcross;
    if (options.seaLevel)
        m.offset = kWaterSample;
    else
        m.base = minM;
    return m;
}

MappedHeights applyMapping(const std::vector<float>& metres, const HeightMapping& mapping) {
    MappedHeights out;
    out.samples.resize(metres.size());
    for (size_t i = 0; i < metres.size(); ++i) {
        double s = std::round(mapping.sampleOf(metres[i]));
        if (s < 0) {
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
