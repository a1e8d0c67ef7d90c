#pragma once
// How a map's samples stand up: sample -> stored height -> world height, and
// sample <-> metres. The viewer, the asset generator and the importer all
// take it from here, so that the three agree on where a sample is drawn.
//
// A sample s is stored as h = s / 512 world units (HeightmapFormat.h). The
// map's vertical scale F and the viewer's exaggeration E stretch that about
// the map's water level W (8.15 world units on every map made so far):
//
//     y = W + (h - W) * F * E            at or above the water level
//     y = W + (h - W) * F * max(E, 1)    below it
//
// so an exaggeration under 1 never lifts the sea floor toward the surface.
//
// Two evaluations of that, for two needs:
//  - lines (`world`, `worldOfSample`, `sampleOf`): each piece written
//    y = h * a + b with b = W * (1 - a), the lower of the two taken. This is
//    what the vertex program computes, so the processor's heights (height
//    query, culling bounds, level errors, poses) match the drawn ones bit for
//    bit; at a = 1 it is h * 1 + 0, exactly h, so with F = E = 1 every height
//    is the stored one. Both pieces are lines through (W, W) and the second
//    is never the flatter one: no branch.
//  - `exactWorld`: W + (h - W) * a in double, the form the importer plans
//    its views with (it never draws, and wants the water level to come out
//    exactly W for any F).
#include <algorithm>
#include <cstdint>

#include "base/HeightmapFormat.h"

// The stretch of a map's heights: T is float for the viewer (its vertex
// program's precision), double for the importer's planning.
template <class T>
struct VerticalMapping {
    T verticalScale = 1;  // F
    T exaggeration = 1;   // E
    T water = T(HeightmapFormat::WaterHeight);  // W, world units

    struct Line {
        T scale, offset;  // y = h * scale + offset
    };
    T factorAbove() const { return verticalScale * exaggeration; }
    T factorBelow() const { return verticalScale * std::max(exaggeration, T(1)); }
    Line above() const { return lineOf(factorAbove()); }
    Line below() const { return lineOf(factorBelow()); }

    // World height of a stored height h, as the vertex program computes it.
    T world(T stored) const {
        const Line up = above(), down = below();
        return std::min(stored * up.scale + up.offset, stored * down.scale + down.offset);
    }
    T worldOfSample(T sample) const { return world(sample / T(HeightmapFormat::SamplesPerWorldUnit)); }
    // The same lines in double, for the conversions of poses and metres.
    double worldOfSampleInDouble(double sample) const {
        const double h = sample / HeightmapFormat::SamplesPerWorldUnit;
        const Line up = above(), down = below();
        return std::min(h * up.scale + up.offset, h * down.scale + down.offset);
    }
    // The sample a world height stands for (not rounded, not clamped).
    double sampleOf(double worldY) const {
        const Line l = worldY >= water ? above() : below();
        return (worldY - l.offset) / l.scale * HeightmapFormat::SamplesPerWorldUnit;
    }
    // The steeper of the two pieces: 1 at F = E = 1.
    T steepestFactor() const { return factorBelow(); }

    // W + (h - W) * a, the water level itself for any factor.
    double exactWorld(double stored) const {
        const double a = stored >= double(water) ? double(factorAbove()) : double(factorBelow());
        return double(water) + (stored - double(water)) * a;
    }
    double exactWorldOfSample(double sample) const {
        return exactWorld(sample / HeightmapFormat::SamplesPerWorldUnit);
    }
    // The sample the water level lies on (not a whole one).
    double waterSample() const { return double(water) * HeightmapFormat::SamplesPerWorldUnit; }

    bool operator==(const VerticalMapping&) const = default;

private:
    Line lineOf(T a) const { return {a, water * (1 - a)}; }
};

// Samples to metres and back: metres = sample * perSample + atZero, the line
// a map's georeference (its .vrt) gives.
struct SampleMetres {
    double perSample = 0;
    double atZero = 0;
    double metresOf(double sample) const { return sample * perSample + atZero; }
    double sampleOf(double metres) const { return (metres - atZero) / perSample; }
    // Metres between two samples.
    double metresBetween(double lowerSample, double upperSample) const {
        return (upperSample - lowerSample) * perSample;
    }
};
