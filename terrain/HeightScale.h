#pragma once
// Sample to world height, and back: the one place that says how the
// heightmap's samples stand up in the world. Everything that turns samples
// into world heights (the vertex program, the height query, the culling
// bounds, the level errors) or world heights into samples (metres on the
// position line, poses) goes through it.
//
// A sample s is stored as h = s / 512 world units (base/HeightmapFormat.h).
// The map's vertical scale F (tersetverticalscale, from its start script)
// and the viewer's exaggeration E (tersetexaggeration) stretch that about
// the water plane W = 8.15:
//
//     y = W + (h - W) * F * E            at or above the water plane
//     y = W + (h - W) * F * max(E, 1)    below it
//
// so an exaggeration under 1 never lifts the sea floor toward the surface.
// Each piece is written y = h * a + b with b = W * (1 - a): at a = 1 that is
// h * 1 + 0, exactly h, so with F = E = 1 every height is bit for bit the one
// the heightmap always gave. Both pieces are lines through (W, W) and the
// second is never the flatter one, so y is simply the lower of the two:
// no branch, on the processor or in the vertex program.
#include <algorithm>

#include "base/HeightmapFormat.h"

struct HeightScale {
    float verticalScale = 1;  // F, the map's own; 1 after every new map
    float exaggeration = 1;   // E, kept across map loads

    // The ranges the two commands accept. The exaggeration is a viewing aid;
    // a vertical scale beyond 10000 would stand the 65 536 samples over a
    // million units tall, where a float no longer holds a sample's step.
    static constexpr float kLeastExaggeration = 0.1f, kMostExaggeration = 10;
    static constexpr float kMostVerticalScale = 10000;

    struct Line {
        float scale, offset;  // y = h * scale + offset
    };
    Line above() const { return line(verticalScale * exaggeration); }
    Line below() const { return line(verticalScale * std::max(exaggeration, 1.0f)); }

    // World height of a stored height h (sample / 512), as the vertex
    // program computes it.
    float world(float stored) const {
        const Line up = above(), down = below();
        return std::min(stored * up.scale + up.offset, stored * down.scale + down.offset);
    }
    float worldOfSample(float sample) const { return world(sample / float(HeightmapFormat::SamplesPerWorldUnit)); }
    // The same in double, for the conversions of poses and metres.
    double worldOfSample(double sample) const {
        const double h = sample / HeightmapFormat::SamplesPerWorldUnit;
        const Line up = above(), down = below();
        return std::min(h * up.scale + up.offset, h * down.scale + down.offset);
    }
    // The sample a world height stands for (not rounded, not clamped).
    double sampleOf(double worldY) const {
        const Line l = worldY >= HeightmapFormat::WaterHeight ? above() : below();
        return (worldY - l.offset) / l.scale * HeightmapFormat::SamplesPerWorldUnit;
    }

    // The factor the level rules scale the stored errors (sample units of the
    // heights as built) by: the steeper of the two pieces, so a patch is
    // never drawn coarser than its stretched error allows. 1 at F = E = 1.
    float errorScale() const { return below().scale; }

    // The same map's heights with the exaggeration at 1: the frame poses and
    // camsetposition give heights in, so that a pose means the same place
    // at every exaggeration.
    HeightScale withoutExaggeration() const { return {verticalScale, 1}; }

    bool operator==(const HeightScale&) const = default;

private:
    static Line line(float a) { return {a, HeightmapFormat::WaterHeight * (1 - a)}; }
};

// World height `y` under `from` moved to where the same sample stands under
// `to`; y itself when the two are the same.
inline float convertHeight(float y, const HeightScale& from, const HeightScale& to) {
    if (from == to) return y;
    return static_cast<float>(to.worldOfSample(from.sampleOf(y)));
}
