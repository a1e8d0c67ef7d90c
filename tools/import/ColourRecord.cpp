#include "ColourRecord.h"

#include <algorithm>
#include <cmath>

#include "base/HeightTint.h"

namespace vimport {

namespace {

MapColours::Stop stopOf(double metres, const assetgen::Color& c) {
    return {metres, assetgen::toByte(c.r), assetgen::toByte(c.g), assetgen::toByte(c.b)};
}

// The colours at the map's lowest and highest height and every entry
// between; a ramp with more entries inside than a legend reads is sampled
// at evenly spaced heights instead.
MapColours::Record rampRecord(const ColourRamp& ramp, double low, double high) {
    MapColours::Record r;
    r.look = MapColours::Look::Ramp;
    if (!std::isfinite(low) || !std::isfinite(high) || high < low) return r;
    std::vector<double> heights{low};
    for (const ColourRamp::Stop& s : ramp.stops)
        if (s.metres > low && s.metres < high) heights.push_back(s.metres);
    if (high > low) heights.push_back(high);
    if (heights.size() > size_t(MapColours::kMostStops)) {
        heights.clear();
        for (int i = 0; i < MapColours::kMostStops; ++i)
            heights.push_back(low + (high - low) * i / (MapColours::kMostStops - 1));
        r.entries = (long long)ramp.stops.size();
    }
    for (double m : heights) r.stops.push_back(stopOf(m, ramp.at(m)));
    return r;
}

MapColours::Record tintRecord(const assetgen::Heightmap& map, const BaseMapStyle& style,
                              const MapPlacement& placement, bool lakes) {
    MapColours::Record r;
    r.look = MapColours::Look::Tint;
    // The sea under the water plane, or a lake the tint paints as water.
    r.hasWater = lakes || std::any_of(map.samples.begin(), map.samples.end(),
                                      [](uint16_t v) { return v <= assetgen::kWaterSample; });
    const auto& w = HeightTint::kWater;
    r.water = stopOf(0, assetgen::Color{w[0], w[1], w[2]});
    // Without metres the stops would be world units, which a legend in
    // metres cannot name.
    const TintRange range = landRange(map, style);
    if (!placement.metres || !range.land) return r;
    const SampleMetres metres{placement.scale, placement.offset};
    for (const HeightTint::Stop& s : HeightTint::kStops) {
        const double world = range.low + s.at * (range.high - range.low);
        r.stops.push_back(stopOf(metres.metresOf(world * assetgen::kSamplesPerWorldUnit), hypsometricTint(s.at)));
    }
    return r;
}

}  // namespace

MapColours::Record colourRecord(const assetgen::Heightmap& map, const BaseMapStyle& style,
                                const MapPlacement& placement, const ColourChoice& choice) {
    MapColours::Record r;
    if (choice.drape)
        r.look = MapColours::Look::Drape;
    else if (choice.ramp)
        r = rampRecord(*choice.ramp, choice.minMetres, choice.maxMetres);
    else if (style.look == Look::Natural)
        r.look = MapColours::Look::Natural;
    else
        r = tintRecord(map, style, placement, choice.lakes);
    return r;
}

}  // namespace vimport
