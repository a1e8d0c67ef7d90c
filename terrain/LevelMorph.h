#pragma once
// Level morphing: a patch's vertices slide toward the surface the next
// coarser level draws as the patch nears the distance at which it switches
// to that level, so that the switch itself moves nothing. Pure functions of
// the levels, errors and distances, so they can be tested without a window;
// the vertex program "terrain.vsh" does the per-vertex part.
//
// Which vertices morph, and toward what. Every vertex (u, t) of a patch but
// its four corners leaves the level scheme at exactly one level r, and its
// morph target is the height the level r + 1 lists draw at (u, t): with s the
// largest power of two dividing both u and t,
//   - u / s + t / s odd: the vertex is the middle of a cell edge of side 2s of
//     the four-triangle level r + 1 = 2 log2(s) + 1; target = the mean of that
//     edge's ends, (u -+ s, t) or (u, t -+ s);
//   - u / s and t / s both odd: the vertex is the centre of a four-triangle
//     cell of side 2s, which the two-triangle level r + 1 cuts along the
//     diagonal its checkerboard picks; target = the mean of that diagonal's
//     ends;
//   - corners stay.
// Each vertex stores twice its target (the sum of the two ends' heights as
// the layout stores them: exact in floats, at most 254 in bytes), the
// corners twice their own height. A patch at level j with morph factor m
// draws h + m (target - h) for the vertices whose r is j and h for the rest;
// at m = 1 every such vertex lies on a triangle edge of level j + 1, so level
// j draws level j + 1's surface and the switch moves no vertex.
//
// Shared border vertices. Two patches must put each vertex of their common
// side at the same height, whatever their levels and morph factors. A border
// vertex at position p along the side leaves at the even level 2k, 2^k the
// largest power of two dividing p, and its target is the mean of its border
// neighbours p -+ 2^k: it depends on border samples only, so both patches
// store the same one. Both patches draw the side's vertices every 2^K,
// 2^K = the larger border spacing of the two levels (the finer patch's strip
// goes to the coarser one's vertices), and both draw a patch's level at most
// 2K. The vertices at even multiples of 2^K leave above level 2K: neither
// patch moves them. Those at odd multiples leave at level 2K, so only a patch
// at level 2K could move them; each patch moves them by the one side weight
//   w = the largest morph factor among the two patches that are at level 2K
//       (0 when neither is),
// a symmetric function of the two patches' levels and factors, so the two
// agree exactly and no crack opens. The largest one is taken so that when a
// finer neighbour reaches level 2K (its factor then 0) the side does not
// drop back. The vertex program picks the side weight for vertices on a
// side and the interior weight for the rest; at a corner both sides may add,
// but a corner's target is its own height.
//
// Where the stitching strips change with a switch (a neighbour's strip
// toward the switching patch, whose spacing doubles, across fan cells), the
// strip draws other triangles than before: those narrow bands can still
// change at the switch, which bench/bench_pop.cpp counts. (A neighbour at
// the same two-triangle level is exact: its strip toward the doubled
// spacing draws the same triangles as its cells with the side's middle
// vertices on the coarser line.)
//
// The switch distances come from one function, ruleSwitchDistance, for the
// active rule; while morphing the selection steps by the same distances
// (switchDistance below), so the morph is 1 exactly where a patch steps.
#include <algorithm>
#include <cmath>
#include <limits>

#include "terrain/LevelIndex.h"

namespace LevelMorph {

// The morph ramp runs over this share of a level's distance range, the part
// nearest the switch. A longer ramp spreads the change over more frames (a
// step finer lands on a level morphed back by one frame's travel over the
// ramp); the flight's largest pop at threshold 1.5 on the 4096 map fell from
// 0.193 % of the window at half the range to 0.164 % at all of it.
constexpr float kRampShare = 1.0f;

// The distance at which the rule `s` switches a patch at `level` to level + 1;
// infinity when it never does (the coarsest level, a fixed level, a zero
// threshold). The distance is the rule's own measure (distanceMeasure): the
// distance to the patch's first corner for the threshold rule, the nearest
// depth of its box for the pixel bound. The one place that knows the rules'
// switch points: the morph and the morphing selection below follow whatever
// it returns.
inline float ruleSwitchDistance(const LevelIndex::Selection& s, const float* errors, const float* largestErrors,
                                int level) {
    constexpr float never = std::numeric_limits<float>::infinity();
    if (level < 0) return 0;
    if (!s.useLoD || level >= s.levelCount - 1) return never;
    if (s.distanceLoD) {
        // Band i ends at 100 and grows by trunc((i + 2) * step), as distanceLevel walks them.
        double end = 100;
        for (int i = 0; i < level; ++i) end += std::trunc(float(i + 2) * s.lodStep);
        return end > 0 ? float(end) : 0.0f;
    }
    if (!(s.pixelErrorBound > 0 ? largestErrors : errors)) return never;
    // A patch steps coarser when its drawn error at level + 1 fits the rule.
    return LevelIndex::levelSwitchDistance(s, errors, largestErrors, level + 1);
}

// The measure of PatchView that the rule `s` compares switch distances with.
inline float distanceMeasure(const LevelIndex::Selection& s, const LevelIndex::PatchView& view) {
    return s.pixelErrorBound > 0 ? view.nearestDepth : view.distance;
}

// While morphing, every level keeps a range of distances of its own: a
// level's switch distance is at least (1 + kLeastRange) times the one
// before. The error rule alone may pass a level over (the next level's
// error below this one's: both switch at the same distance or in the wrong
// order), and a level passed over in one frame cannot be morphed through.
// Taking the larger distance keeps the patch finer, never coarser, than the
// rule would: its error stays within the rule's bound. Measured on the 4096
// map's straight flight at threshold 1.5 (largest pop, triangles): 0.25 gave
// 0.164 %, 13 807; 0.35 gives 0.013 %, 16 500; 0.5 gave 0.001 %, 31 123
// (the factor compounds over the levels); no morphing 2.434 %, 12 868.
constexpr float kLeastRange = 0.35f;

// The switch distance morphing works with: the rule's, raised so that the
// levels' distances grow. Distance bands choose their level directly, by
// their own ends, which grow already.
inline float switchDistance(const LevelIndex::Selection& s, const float* errors, const float* largestErrors,
                            int level) {
    if (level < 0) return 0;
    if (s.distanceLoD) return ruleSwitchDistance(s, errors, largestErrors, level);
    float distance = ruleSwitchDistance(s, errors, largestErrors, 0);
    for (int l = 1; l <= level; ++l)
        distance = std::max(ruleSwitchDistance(s, errors, largestErrors, l), distance * (1 + kLeastRange));
    return distance;
}

// The level a visible patch takes this frame while morphing, by the switch
// distances above: one step a frame toward the level whose range holds
// `distance`, or all the way with `settle`. Distance bands and a fixed level
// are the rule's own choice (their switch distances already grow).
inline int selectLevel(const LevelIndex::Selection& s, int level, const float* errors, const float* largestErrors,
                       float distance, bool settle) {
    if (s.levelCount <= 0) return 0;
    if (!s.useLoD || s.distanceLoD)
        return LevelIndex::selectLevel(s, level, errors, distance, 0, 0, settle);
    level = std::clamp(level, 0, s.levelCount - 1);
    for (int step = 0; step < s.levelCount; ++step) {
        int next = level;
        if (level > 0 && distance < switchDistance(s, errors, largestErrors, level - 1))
            next = level - 1;
        else if (level < s.levelCount - 1 && distance >= switchDistance(s, errors, largestErrors, level))
            next = level + 1;
        if (next == level) break;
        level = next;
        if (!settle) break;
    }
    return level;
}

// How far a patch at `level`, `distance` from the camera, has morphed toward
// level + 1: 0 up to the start of the ramp, 1 at the switch distance and
// beyond (a patch that lags behind its rule draws the coarser surface).
inline float morphFactor(const LevelIndex::Selection& s, const float* errors, const float* largestErrors, int level,
                         float distance) {
    const float end = switchDistance(s, errors, largestErrors, level);
    if (!(end < std::numeric_limits<float>::infinity())) return 0;
    const float previous = std::min(switchDistance(s, errors, largestErrors, level - 1), end);
    const float start = end - kRampShare * (end - previous);
    if (distance >= end) return 1;
    if (distance <= start) return 0;
    return (distance - start) / (end - start);
}

// The two vertices (patch-local indices) whose heights sum to twice the
// morph target of vertex (u, t), the vertex itself twice for a corner.
struct TargetEnds {
    int a, b;
};
inline TargetEnds targetEnds(int patchSize, int u, int t) {
    const int P = patchSize, w = P + 1;
    auto at = [w](int uu, int tt) { return tt * w + uu; };
    // s: the largest power of two dividing both (P for the corners).
    int s = 1;
    while (s < P && u % (2 * s) == 0 && t % (2 * s) == 0) s *= 2;
    const bool oddU = (u / s) % 2 == 1, oddT = (t / s) % 2 == 1;
    if (s >= P || (!oddU && !oddT)) return {at(u, t), at(u, t)};
    if (oddU && !oddT) return {at(u - s, t), at(u + s, t)};
    if (!oddU && oddT) return {at(u, t - s), at(u, t + s)};
    // The centre of the cell of side 2s at (u - s, t - s); its checkerboard
    // parity picks the diagonal, as the two-triangle block lists draw it.
    if ((((u - s) + (t - s)) / (2 * s)) % 2 == 0) return {at(u - s, t - s), at(u + s, t + s)};
    return {at(u - s, t + s), at(u + s, t - s)};
}

// The vertex program's inputs for one patch: local[3] = (a, b, m, P - 0.5)
// picks the interior vertices that leave at the patch's level (weight
// m * 2 frac(a u + b t)), local[4] the sides' weights and local[5] their
// scales 1 / 2^(K+1) (weight w * 2 frac(p * scale) for position p), sides in
// the order right, bottom, left, top.
struct PatchMorph {
    float inside[4] = {};
    float sideWeights[4] = {};
    float sideScales[4] = {};
};

// The side weight and scale for a patch at `level` with factor `morph` and a
// neighbour at `neighbourLevel` (negative: none) with factor
// `neighbourMorph`: the same numbers from either patch.
inline void sideMorph(int level, float morph, int neighbourLevel, float neighbourMorph, float& weight, float& scale) {
    const int K = std::max((level + 1) / 2, (neighbourLevel + 1) / 2);
    weight = 0;
    if (level == 2 * K) weight = morph;
    if (neighbourLevel == 2 * K) weight = std::max(weight, neighbourMorph);
    scale = 1.0f / float(2 << K);
}

inline PatchMorph patchMorph(int patchSize, int level, float morph, const int neighbourLevels[4],
                             const float neighbourMorphs[4]) {
    PatchMorph p;
    if (level % 2 == 0) {
        // Two-triangle level, cell side s: the vertices with (u + t) / s odd leave.
        const float scale = 1.0f / float(2 << (level / 2));
        p.inside[0] = p.inside[1] = scale;
    } else {
        // Four-triangle level, cell side S: the centres (u / S odd halves) leave.
        p.inside[0] = 1.0f / float(2 << (level / 2));
    }
    p.inside[2] = morph;
    p.inside[3] = float(patchSize) - 0.5f;
    for (int side = 0; side < 4; ++side)
        sideMorph(level, morph, neighbourLevels[side], neighbourMorphs[side], p.sideWeights[side], p.sideScales[side]);
    return p;
}

// What the vertex program computes for vertex (u, t): the height drawn for
// height h and stored twice-target t2. Written step for step as the program
// does it, so that tests can check the shared borders on every level pair.
inline float morphedHeight(const PatchMorph& p, int u, int t, float h, float twiceTarget) {
    auto frc = [](float x) { return x - std::floor(x); };
    const float gu = float(u), gt = float(t);
    const float side[4] = {p.inside[3] < gu ? 1.0f : 0.0f, p.inside[3] < gt ? 1.0f : 0.0f, gu < 0.5f ? 1.0f : 0.0f,
                           gt < 0.5f ? 1.0f : 0.0f};
    const float pos[4] = {gt, gu, gt, gu};
    float edge = 0, onSide = 0;
    for (int i = 0; i < 4; ++i) {
        edge += side[i] * (frc(pos[i] * p.sideScales[i]) * p.sideWeights[i]);
        onSide += side[i];
    }
    onSide = std::min(onSide, 1.0f);
    const float inside = frc(gu * p.inside[0] + gt * p.inside[1]) * p.inside[2];
    const float weight = (inside - inside * onSide) + edge;
    return weight * (twiceTarget - 2 * h) + h;
}

}  // namespace LevelMorph
