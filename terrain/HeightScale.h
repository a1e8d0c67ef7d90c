#pragma once
// Sample to world height, and back, for the viewer: everything that turns
// samples into world heights (the vertex program, the height query, the
// culling bounds, the level errors) or world heights into samples (metres on
// the position line, poses) goes through it. The mapping itself (the map's
// vertical scale F from tersetverticalscale, the viewer's exaggeration E
// from tersetexaggeration, both stretching about the map's water level) is
// base/VerticalMapping.h's; this names it for the viewer's callers, in the
// vertex program's precision.
#include "base/VerticalMapping.h"

struct HeightScale {
    float verticalScale = 1;  // F, the map's own; 1 after every new map
    float exaggeration = 1;   // E, kept across map loads
    float water = HeightmapFormat::WaterHeight;  // the map's water level, world units

    // The ranges the two commands accept. The exaggeration is a viewing aid;
    // a vertical scale beyond 10000 would stand the 65 536 samples over a
    // million units tall, where a float no longer holds a sample's step.
    static constexpr float kLeastExaggeration = 0.1f, kMostExaggeration = 10;
    static constexpr float kMostVerticalScale = 10000;

    using Line = VerticalMapping<float>::Line;
    VerticalMapping<float> mapping() const { return {verticalScale, exaggeration, water}; }
    Line above() const { return mapping().above(); }
    Line below() const { return mapping().below(); }

    // World height of a stored height h (HeightmapFormat::worldHeight), as
    // the vertex program computes it.
    float world(float stored) const { return mapping().world(stored); }
    float worldOfSample(float sample) const { return mapping().worldOfSample(sample); }
    // The same in double, for the conversions of poses and metres.
    double worldOfSample(double sample) const { return mapping().worldOfSampleInDouble(sample); }
    // The sample a world height stands for (not rounded, not clamped).
    double sampleOf(double worldY) const { return mapping().sampleOf(worldY); }

    // The factor the level rules scale the stored errors (sample units of the
    // heights as built) by: the steeper of the two pieces, so a patch is
    // never drawn coarser than its stretched error allows. 1 at F = E = 1.
    float errorScale() const { return mapping().steepestFactor(); }

    // The same map's heights with the exaggeration at 1: the frame poses and
    // camsetposition give heights in, so that a pose means the same place
    // at every exaggeration.
    HeightScale withoutExaggeration() const { return {verticalScale, 1, water}; }

    bool operator==(const HeightScale&) const = default;
};

// World height `y` under `from` moved to where the same sample stands under
// `to`; y itself when the two are the same.
inline float convertHeight(float y, const HeightScale& from, const HeightScale& to) {
    if (from == to) return y;
    return static_cast<float>(to.worldOfSample(from.sampleOf(y)));
}
