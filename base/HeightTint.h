#pragma once
// The default colours of an imported map (veln-import --look data): a
// hypsometric tint over the map's own range of land heights, and one flat
// colour for everything under the water plane. The importer paints with
// them and the viewer's legend names them, so both read this one table.
namespace HeightTint {

struct Stop {
    double at;  // share of the way from the lowest land (0) to the highest (1)
    float r, g, b;
};

// Green lowland, yellow-green, pale tan, tan, brown, grey rock, near-white at
// the top: the usual relief-map tint, kept light enough that the hillshade's
// shadows still read on the darkest of them.
inline constexpr Stop kStops[] = {
    {0.00, 0.34f, 0.58f, 0.34f}, {0.15, 0.56f, 0.70f, 0.40f}, {0.35, 0.84f, 0.80f, 0.55f},
    {0.55, 0.80f, 0.64f, 0.44f}, {0.75, 0.62f, 0.48f, 0.36f}, {0.90, 0.70f, 0.66f, 0.63f},
    {1.00, 0.96f, 0.96f, 0.96f},
};
inline constexpr int kStopCount = sizeof kStops / sizeof kStops[0];

// The sea and every other surface under the water plane, unshaded.
inline constexpr float kWater[3] = {0.42f, 0.60f, 0.76f};

// A relief that spans less than this is tinted as part of a larger one, so
// that a plain's few metres of noise are not stretched over the whole ramp.
inline constexpr double kLeastSpanMetres = 100;

}  // namespace HeightTint
