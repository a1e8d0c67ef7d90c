// Level morphing without a window: the morph targets, the morph factor
// against the rules' switch points, and the heights the vertex program draws
// (modelled step for step by LevelMorph::morphedHeight), checked exactly on
// the index lists the renderer draws:
//   - a patch fully morphed at level j puts every vertex it draws on level
//     j + 1's surface, so the switch moves nothing;
//   - two neighbours at any pair of levels and morph factors put every vertex
//     of their shared side that either draws at the same height, so no crack
//     opens.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "terrain/LevelIndex.h"
#include "terrain/LevelMorph.h"

namespace {

// Heights as the float layout stores them: samples / 512, so sums and halves
// are exact, as on the real data.
std::vector<float> randomHeights(int count, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> sample(0, 65535);
    std::vector<float> h(static_cast<size_t>(count));
    for (float& v : h) v = float(sample(rng)) / 512.0f;
    return h;
}

std::vector<uint16_t> blockList(int P, int j, int mask) {
    std::vector<uint16_t> out(size_t(LevelIndex::blockListCapacity(P, j)));
    out.resize(size_t(LevelIndex::writeBlockList(P, j, mask, out.data())));
    return out;
}

std::vector<uint16_t> strip(int P, int j, int side, int l) {
    std::vector<uint16_t> out(size_t(LevelIndex::stripCapacity(P, j, l)) + 1);
    out.resize(size_t(LevelIndex::writeStrip(P, j, side, l, out.data())));
    return out;
}

TEST(LodMorph, TargetEndsOfEveryKindOfVertex) {
    struct Case {
        int P, u, t;
        int au, at, bu, bt;
    };
    const Case cases[] = {
        {4, 0, 0, 0, 0, 0, 0},  // corners stay
        {4, 4, 4, 4, 4, 4, 4},
        {4, 1, 0, 0, 0, 2, 0},  // middle of a horizontal edge of side 2
        {4, 0, 3, 0, 2, 0, 4},  // middle of a vertical edge of side 2
        {4, 2, 0, 0, 0, 4, 0},  // border vertex leaving at level 2: edge of side 4
        {4, 1, 1, 0, 0, 2, 2},  // centre of cell (0, 0): even parity, diagonal down-right
        {4, 3, 1, 2, 2, 4, 0},  // centre of cell (2, 0): odd parity, the other diagonal
        {4, 2, 2, 0, 0, 4, 4},  // centre of the whole patch, cell (0, 0) of side 4
        {8, 6, 2, 4, 4, 8, 0},  // centre of cell (4, 0) of side 4: odd parity, the other diagonal
    };
    for (const Case& c : cases) {
        const LevelMorph::TargetEnds ends = LevelMorph::targetEnds(c.P, c.u, c.t);
        const int w = c.P + 1;
        EXPECT_EQ(ends.a, c.at * w + c.au) << c.u << "," << c.t;
        EXPECT_EQ(ends.b, c.bt * w + c.bu) << c.u << "," << c.t;
    }
}

// Fully morphed, a level draws the next coarser one: every vertex it draws
// either belongs to level j + 1 and stays, or is the middle of an edge of a
// level-(j + 1) triangle and sits at the mean of that edge's ends. With no
// morph nothing moves; half way, half way.
TEST(LodMorph, FullyMorphedLevelLiesOnTheNextLevelsSurface) {
    for (int P = 2; P <= 64; P *= 2) {
        const int L = LevelIndex::levelCount(P), w = P + 1;
        const std::vector<float> h = randomHeights(w * w, unsigned(P));
        std::vector<float> twice(size_t(w * w));
        for (int i = 0; i < w * w; ++i) {
            const LevelMorph::TargetEnds e = LevelMorph::targetEnds(P, i % w, i / w);
            twice[size_t(i)] = h[size_t(e.a)] + h[size_t(e.b)];
        }
        const int none[4] = {-1, -1, -1, -1};
        const float zero[4] = {};
        for (int j = 0; j + 1 < L; ++j) {
            const std::vector<uint16_t> fine = blockList(P, j, 0), coarse = blockList(P, j + 1, 0);
            const std::set<int> fineVertices(fine.begin(), fine.end()), coarseVertices(coarse.begin(), coarse.end());
            // Level j + 1's edges by their middle point.
            std::map<int, std::pair<int, int>> edgeByMiddle;
            for (size_t i = 0; i < coarse.size(); i += 3)
                for (int e = 0; e < 3; ++e) {
                    const int a = coarse[i + size_t(e)], b = coarse[i + size_t((e + 1) % 3)];
                    const int su = a % w + b % w, st = a / w + b / w;
                    if (su % 2 == 0 && st % 2 == 0) edgeByMiddle[(st / 2) * w + su / 2] = {a, b};
                }
            for (float m : {0.0f, 0.5f, 1.0f}) {
                const LevelMorph::PatchMorph pm = LevelMorph::patchMorph(P, j, m, none, zero);
                for (int v : fineVertices) {
                    const float drawn = LevelMorph::morphedHeight(pm, v % w, v / w, h[size_t(v)], twice[size_t(v)]);
                    float onCoarse = h[size_t(v)];
                    if (!coarseVertices.count(v)) {
                        const auto edge = edgeByMiddle.find(v);
                        ASSERT_NE(edge, edgeByMiddle.end()) << "P " << P << " level " << j << " vertex " << v;
                        onCoarse = (h[size_t(edge->second.first)] + h[size_t(edge->second.second)]) / 2;
                    }
                    const float expected = h[size_t(v)] + m * (onCoarse - h[size_t(v)]);
                    ASSERT_EQ(drawn, expected) << "P " << P << " level " << j << " morph " << m << " vertex ("
                                               << v % w << ", " << v / w << ")";
                }
            }
        }
    }
}

// The vertices one side of a patch draws, from the lists the renderer picks
// for the patch's level and its neighbours' levels.
std::set<int> drawnOnSide(int P, int level, const int neighbourLevels[4], int side) {
    const int w = P + 1, mask = LevelIndex::borderMask(level, neighbourLevels);
    std::vector<uint16_t> all = blockList(P, level, mask);
    for (int s = 0; s < 4; ++s)
        if (mask & (1 << s)) {
            const std::vector<uint16_t> part = strip(P, level, s, neighbourLevels[s]);
            all.insert(all.end(), part.begin(), part.end());
        }
    std::set<int> positions;
    for (int v : all) {
        const int u = v % w, t = v / w;
        const bool on = side == 0 ? u == P : side == 1 ? t == P : side == 2 ? u == 0 : t == 0;
        if (on) positions.insert(side % 2 == 0 ? t : u);
    }
    return positions;
}

// Patch A with patch B on its right (A's side 0 is B's side 2) or below it
// (A's side 1 is B's side 3); the other sides' neighbours at A's or B's own
// level. Every pair of levels and a spread of morph factors; the shared
// side's samples are the same numbers seen from both patches.
TEST(LodMorph, NeighboursAtAnyLevelsAndMorphsDrawTheirSharedSideAlike) {
    long checked = 0;
    const float morphs[] = {0.0f, 0.25f, 0.6f, 1.0f};
    for (int P = 2; P <= 32; P *= 2) {
        const int L = LevelIndex::levelCount(P), w = P + 1;
        // The side's heights and twice-targets from the border samples alone:
        // both patches store the same ones.
        const std::vector<float> border = randomHeights(w, unsigned(100 + P));
        std::vector<float> twice(static_cast<size_t>(w));
        for (int p = 0; p <= P; ++p) {
            const LevelMorph::TargetEnds e = LevelMorph::targetEnds(P, p, 0);
            twice[size_t(p)] = border[size_t(e.a)] + border[size_t(e.b)];
        }
        for (int sideOfA : {0, 1}) {
            const int sideOfB = sideOfA + 2;
            for (int a = 0; a < L; ++a)
                for (int b = 0; b < L; ++b) {
                    int levelsAroundA[4] = {a, a, a, a}, levelsAroundB[4] = {b, b, b, b};
                    levelsAroundA[sideOfA] = b;
                    levelsAroundB[sideOfB] = a;
                    const std::set<int> fromA = drawnOnSide(P, a, levelsAroundA, sideOfA);
                    const std::set<int> fromB = drawnOnSide(P, b, levelsAroundB, sideOfB);
                    ASSERT_EQ(fromA, fromB) << "P " << P << " levels " << a << ", " << b;
                    for (float ma : morphs)
                        for (float mb : morphs) {
                            float morphsAroundA[4] = {ma, ma, ma, ma}, morphsAroundB[4] = {mb, mb, mb, mb};
                            morphsAroundA[sideOfA] = mb;
                            morphsAroundB[sideOfB] = ma;
                            const LevelMorph::PatchMorph pa =
                                LevelMorph::patchMorph(P, a, ma, levelsAroundA, morphsAroundA);
                            const LevelMorph::PatchMorph pb =
                                LevelMorph::patchMorph(P, b, mb, levelsAroundB, morphsAroundB);
                            for (int p : fromA) {
                                // A's side 0 is u = P, side 1 is t = P; B's side 2 is u = 0, side 3 is t = 0.
                                const int ua = sideOfA == 0 ? P : p, ta = sideOfA == 0 ? p : P;
                                const int ub = sideOfA == 0 ? 0 : p, tb = sideOfA == 0 ? p : 0;
                                const float h = border[size_t(p)], t2 = twice[size_t(p)];
                                const float inA = LevelMorph::morphedHeight(pa, ua, ta, h, t2);
                                const float inB = LevelMorph::morphedHeight(pb, ub, tb, h, t2);
                                ASSERT_EQ(inA, inB) << "P " << P << " side " << sideOfA << " levels " << a << ", "
                                                    << b << " morphs " << ma << ", " << mb << " at " << p;
                                ++checked;
                            }
                        }
                }
        }
    }
    EXPECT_GT(checked, 10000);
}

// The border moves when it should: a side between two patches at the same
// even level follows the larger morph factor, so a vertex leaving at that
// level reaches the coarser border's line at 1.
TEST(LodMorph, SharedSideFollowsTheLargerMorphAtTheLevelItLeaves) {
    struct Case {
        int level, neighbourLevel;
        float morph, neighbourMorph;
        float weight, scale;
    };
    const Case cases[] = {
        {2, 2, 0.25f, 0.75f, 0.75f, 1.0f / 4},  // both leave spacing 2 at level 2
        {2, 1, 0.5f, 0.9f, 0.5f, 1.0f / 4},     // level 1 keeps spacing 2 at its switch
        {0, 2, 1.0f, 0.3f, 0.3f, 1.0f / 4},     // the finer patch follows the coarser side
        {3, 4, 0.8f, 0.6f, 0.6f, 1.0f / 8},
        {5, 3, 0.4f, 1.0f, 0.0f, 1.0f / 16},    // odd level: its side stays
        {2, -1, 0.7f, 0.0f, 0.7f, 1.0f / 4},    // map border
    };
    for (const Case& c : cases) {
        float weight = -1, scale = -1, back = -1, backScale = -1;
        LevelMorph::sideMorph(c.level, c.morph, c.neighbourLevel, c.neighbourMorph, weight, scale);
        EXPECT_EQ(weight, c.weight) << c.level << " next to " << c.neighbourLevel;
        EXPECT_EQ(scale, c.scale) << c.level << " next to " << c.neighbourLevel;
        if (c.neighbourLevel < 0) continue;
        LevelMorph::sideMorph(c.neighbourLevel, c.neighbourMorph, c.level, c.morph, back, backScale);
        EXPECT_EQ(back, weight);
        EXPECT_EQ(backScale, scale);
    }
}

// The morph reaches 1 exactly where the selection steps coarser, so the
// step changes nothing drawn; it starts where the level's range starts.
// Every level keeps a range of its own, and the patch is never coarser than
// the error rule would make it.
TEST(LodMorph, MorphFactorFollowsTheSwitchDistances) {
    const float errors[5] = {0, 1, 3, 2, 8};  // the rule passes level 2 over: errors[3] < errors[2]
    LevelIndex::Selection rule;
    rule.levelCount = 5;
    rule.lodThreshold = 0.5f;
    // The rule switches level 0 at 2, 1 at 6, 2 at 4 (before level 1) and 3
    // at 16; each switch at least 1.35 times the one before: 2, 6, 8.1, 16.
    static_assert(LevelMorph::kLeastRange == 0.35f && LevelMorph::kRampShare == 1.0f, "the table below");
    const float switches[4] = {2, 6, 8.1f, 16};
    for (int level = 0; level < 4; ++level)
        EXPECT_FLOAT_EQ(LevelMorph::switchDistance(rule, errors, errors, level), switches[level]) << level;
    struct Case {
        int level;
        float distance, morph;
    };
    // The ramp spans the level's whole range.
    const Case cases[] = {
        {0, 0.0f, 0},   {0, 1.0f, 0.5f},   {0, 2.0f, 1},  {0, 9.0f, 1},
        {1, 2.0f, 0},   {1, 3.0f, 0.25f},  {1, 4.0f, 0.5f}, {1, 6.0f, 1},
        {2, 5.0f, 0},   {2, 7.05f, 0.5f},  {2, 8.1f, 1},
        {3, 8.0f, 0},   {3, 12.05f, 0.5f}, {3, 16.0f, 1},
        {4, 1e6f, 0},                                     // the coarsest level never switches
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(LevelMorph::morphFactor(rule, errors, errors, c.level, c.distance), c.morph)
            << "level " << c.level << " at " << c.distance;

    std::mt19937 rng(7);
    std::uniform_real_distribution<float> distance(0, 40);
    for (int i = 0; i < 20000; ++i) {
        const float d = distance(rng);
        for (int level = 0; level < 5; ++level) {
            // Wherever the selection steps coarser, the level it leaves was
            // fully morphed at that distance; a step finer lands on a level
            // that is not yet morphing back.
            const int next = LevelMorph::selectLevel(rule, level, errors, errors, d, false);
            ASSERT_LE(std::abs(next - level), 1);
            if (next > level) {
                ASSERT_EQ(LevelMorph::morphFactor(rule, errors, errors, level, d), 1.0f) << level << " at " << d;
            }
            if (next < level) {
                ASSERT_EQ(LevelMorph::morphFactor(rule, errors, errors, level, d), 0.0f) << level << " at " << d;
            }
        }
        const int settled = LevelMorph::selectLevel(rule, 0, errors, errors, d, true);
        EXPECT_EQ(LevelMorph::selectLevel(rule, 4, errors, errors, d, true), settled) << d;
        EXPECT_LE(settled, LevelIndex::settledErrorLevel(0, errors, 5, rule.lodThreshold, d)) << d;
    }

    // Rules that never switch never morph.
    LevelIndex::Selection fixed = rule;
    fixed.useLoD = false;
    LevelIndex::Selection noThreshold = rule;
    noThreshold.lodThreshold = 0;
    for (const LevelIndex::Selection& s : {fixed, noThreshold})
        for (int level = 0; level < 5; ++level) EXPECT_EQ(LevelMorph::morphFactor(s, errors, errors, level, 30), 0);

    // Distance bands: level i switches at the end of band i (100, 150, 225
    // with step 25), as distanceLevel draws them.
    LevelIndex::Selection bands = rule;
    bands.distanceLoD = true;
    bands.lodStep = 25;
    const float ends[3] = {100, 150, 225};
    for (int level = 0; level < 3; ++level) {
        EXPECT_EQ(LevelMorph::switchDistance(bands, errors, errors, level), ends[level]);
        EXPECT_EQ(LevelIndex::distanceLevel(ends[level] * ends[level], 25, 5), level + 1);
        EXPECT_EQ(LevelMorph::morphFactor(bands, errors, errors, level, ends[level]), 1.0f);
    }
    EXPECT_EQ(LevelMorph::morphFactor(bands, errors, errors, 1, 100), 0.0f);
    EXPECT_EQ(LevelMorph::morphFactor(bands, errors, errors, 1, 125), 0.5f);
}

// Under the pixel bound the switches come from the largest errors and the
// nearest depth, and the height mapping's scale moves every switch with it:
// the morph still reaches 1 exactly where the bound lets the patch step.
TEST(LodMorph, SwitchDistancesFollowThePixelBoundAndTheHeightScale) {
    const float mean[5] = {0, 1, 3, 2, 8};
    const float largest[5] = {0, 4, 6, 20, 30};
    struct Case {
        const char* name;
        float pixelBound, pixelsPerDepth, errorScale;
        float allowedPerDepth;  // what the rule allows, raw sample units per unit of depth
        const float* errors;
    } cases[] = {
        {"threshold, scale 2", 0, 0, 2, 0.5f / 2, mean},
        {"pixel bound 3", 3, 1.5f, 1, 2, largest},
        {"pixel bound 3, scale 0.5", 3, 1.5f, 0.5f, 4, largest},
    };
    for (const Case& c : cases) {
        LevelIndex::Selection rule;
        rule.levelCount = 5;
        rule.lodThreshold = 0.5f;
        rule.pixelErrorBound = c.pixelBound;
        rule.errorPixelsPerDepth = c.pixelsPerDepth;
        rule.errorScale = c.errorScale;
        float previous = 0;
        for (int level = 0; level < 4; ++level) {
            const float ruleSwitch = c.errors[level + 1] / c.allowedPerDepth;
            EXPECT_FLOAT_EQ(LevelMorph::ruleSwitchDistance(rule, mean, largest, level), ruleSwitch)
                << c.name << " level " << level;
            const float end = LevelMorph::switchDistance(rule, mean, largest, level);
            EXPECT_GE(end, ruleSwitch * 0.9999f) << c.name << " level " << level;
            EXPECT_GE(end, previous * (1 + LevelMorph::kLeastRange) * 0.9999f) << c.name << " level " << level;
            EXPECT_EQ(LevelMorph::morphFactor(rule, mean, largest, level, end), 1.0f) << c.name << " level " << level;
            EXPECT_EQ(LevelMorph::selectLevel(rule, level, mean, largest, end, false), level + 1)
                << c.name << " level " << level;
            previous = end;
        }
    }
}

}  // namespace
