// Sample to world height and back (terrain/HeightScale.h), and what follows
// it without a GL context: the height query, the quadtree's culling spheres
// and the level rules' errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/HeightmapFormat.h"
#include "terrain/HeightScale.h"
#include "terrain/Heightmap.h"
#include "terrain/LevelIndex.h"
#include "terrain/QuadTree.h"

namespace {

constexpr float kWater = HeightmapFormat::WaterHeight;

uint32_t bits(float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

const HeightScale kScales[] = {{1, 1}, {1, 2}, {1, 0.5f}, {1, 0.1f}, {1, 10}, {0.03f, 1}, {0.25f, 4}, {3, 0.5f}};

}  // namespace

// With both factors at 1 the mapping is no mapping: every one of the 65 536
// samples, and every compact byte height, comes out bit for bit as the
// heightmap always gave it. A mapping written W + (h - W) * 1 would round.
TEST(HeightScale, AtOneAndOneEveryHeightIsBitForBitTheSample) {
    const HeightScale one;
    for (int s = 0; s <= 65535; ++s) {
        const float stored = HeightmapFormat::worldHeight(uint16_t(s));
        ASSERT_EQ(bits(one.world(stored)), bits(stored)) << "sample " << s;
        ASSERT_EQ(bits(one.worldOfSample(float(s))), bits(stored)) << "sample " << s;
        ASSERT_EQ(one.sampleOf(stored), double(s)) << "sample " << s;
        ASSERT_EQ(one.worldOfSample(double(s)), double(s) / 512) << "sample " << s;
    }
    for (int byte = 0; byte < 128; ++byte) ASSERT_EQ(bits(one.world(float(byte))), bits(float(byte)));
    EXPECT_EQ(one.errorScale(), 1.0f);
    EXPECT_EQ(bits(convertHeight(12.345f, one, one.withoutExaggeration())), bits(12.345f));
}

// Above the water plane a height stands F * E times as far from it; below it
// F * max(E, 1) times, so an exaggeration under 1 never lifts the sea floor.
TEST(HeightScale, HeightsStretchAboutTheWaterPlane) {
    const float stored[] = {0, 2, 8.1484375f, 8.150390625f, 20, 60, 127.998f};
    for (const HeightScale& h : kScales)
        for (float s : stored) {
            SCOPED_TRACE(testing::Message() << "F " << h.verticalScale << " E " << h.exaggeration << " h " << s);
            const double factor = h.verticalScale * (s >= kWater ? h.exaggeration : std::max(h.exaggeration, 1.0f));
            const double expected = kWater + (double(s) - kWater) * factor;
            EXPECT_NEAR(h.world(s), expected, 1e-5 * (1 + std::abs(expected)));
            // And back to the sample the height stands for.
            EXPECT_NEAR(h.sampleOf(h.world(s)), double(s) * 512, 2e-3 * (1 + s * 512 / (factor * 4096)));
        }
    // The exaggeration 2 doubles the height above the water plane.
    const HeightScale two{1, 2};
    for (int s = 0; s <= 65535; s += 97) {
        const float h = HeightmapFormat::worldHeight(uint16_t(s));
        ASSERT_NEAR(two.world(h) - kWater, 2 * (double(h) - kWater), 4e-5) << "sample " << s;
    }
    // The errors scale with the steeper of the two lines.
    EXPECT_FLOAT_EQ((HeightScale{1, 0.5f}.errorScale()), 1.0f);
    EXPECT_FLOAT_EQ((HeightScale{0.25f, 4}.errorScale()), 1.0f);
    EXPECT_FLOAT_EQ((HeightScale{3, 2}.errorScale()), 6.0f);
}

// A height moved from one scale to another stands for the same sample.
TEST(HeightScale, ConvertingKeepsTheSample) {
    for (const HeightScale& from : kScales)
        for (const HeightScale& to : kScales)
            for (double s : {100.0, 4172.0, 4172.8, 5000.0, 40000.0}) {
                const float y = float(from.worldOfSample(s));
                EXPECT_NEAR(to.sampleOf(convertHeight(y, from, to)), s, 0.05 * (1 + s / 4096))
                    << "F " << from.verticalScale << " E " << from.exaggeration << " to F " << to.verticalScale
                    << " E " << to.exaggeration << " sample " << s;
            }
}

// The height query stands its answer up like the vertex program; outside
// the map it stays 0.
TEST(HeightScale, HeightQueryFollowsTheMapping) {
    const int n = 8, w = n + 1;
    std::vector<uint16_t> samples(size_t(w) * w);
    for (int i = 0; i < w * w; ++i) samples[size_t(i)] = uint16_t(1000 + 700 * (i % 13));
    for (const HeightScale& h : kScales)
        for (float x : {-4.0f, -1.3f, 0.0f, 2.7f, 4.0f})
            for (int radius : {0, 1}) {
                const float plain = heightAtSamples(samples.data(), w, x, -x / 2, radius);
                EXPECT_EQ(bits(heightAtSamples(samples.data(), w, x, -x / 2, radius, h)), bits(h.world(plain)))
                    << "F " << h.verticalScale << " E " << h.exaggeration << " x " << x;
                EXPECT_EQ(heightAtSamples(samples.data(), w, 9, 0, radius, h), 0.0f);
            }
}

// Every node's sphere under a mapping holds the stretched heights of what
// it bounds, and at 1 and 1 it is the stored sphere itself.
TEST(HeightScale, CullingSpheresHoldTheStretchedHeights) {
    QuadTree tree;
    ASSERT_TRUE(tree.Build(64, 8));
    // Leaf ranges in stored heights, some under the water, some far above.
    const uint32_t leaves = tree.nodeCount - tree.firstLeaf;
    std::vector<float> lo(leaves), hi(leaves);
    for (uint32_t i = 0; i < leaves; ++i) {
        lo[i] = 0.37f + float(i % 11) * 7.3f;
        hi[i] = lo[i] + float(i % 5) * 9.9f + 0.6f;
        tree.UpdateBounds(tree.firstLeaf + i, lo[i], hi[i]);
    }
    for (uint32_t i = 0; i < tree.nodeCount; ++i) {
        const QuadTreeNode& node = tree.nodes[i];
        const NodeSphere same = nodeSphere(tree, i, HeightScale{});
        ASSERT_EQ(same.center.y, float(node.centerY));
        ASSERT_EQ(same.radius, float(node.radius));
    }
    for (const HeightScale& h : kScales) {
        // At 1 and 1 the stored box may start a unit above its lowest
        // height, as the frame loop has always culled; checked above.
        if (h == HeightScale{}) continue;
        for (uint32_t i = 0; i < leaves; ++i) {
            // Every leaf and each of its ancestors holds the leaf's corners
            // at its lowest and highest stretched height.
            for (uint32_t node = tree.firstLeaf + i;; node = (node - 1) / 4) {
                const QuadTreeNode& n = tree.nodes[node];
                const NodeSphere sphere = nodeSphere(tree, node, h);
                const NodeHeights range = nodeHeights(tree, node, h);
                for (float y : {h.world(lo[i]), h.world(hi[i])}) {
                    ASSERT_GE(y, range.lo) << "node " << node;
                    ASSERT_LE(y, range.hi) << "node " << node;
                    const float dy = y - sphere.center.y, d = float(n.halfSize);
                    ASSERT_LE(std::sqrt(2 * d * d + dy * dy), sphere.radius)
                        << "node " << node << " F " << h.verticalScale << " E " << h.exaggeration;
                }
                if (node == 0) break;
            }
        }
    }
}

// The level rule compares each stored error times the mapping's error
// scale: a scale of 2 chooses as doubled errors would, at every level.
TEST(HeightScale, LevelRuleReadsTheErrorsThroughTheScale) {
    const float errors[] = {0, 0.5f, 1, 2, 4, 8, 16, 32, 64};
    float doubled[9];
    for (int i = 0; i < 9; ++i) doubled[i] = 2 * errors[i];
    LevelIndex::Selection rule;
    rule.levelCount = 9;
    rule.lodThreshold = 0.45f;
    LevelIndex::Selection scaled = rule;
    scaled.errorScale = 2;
    int finer = 0;
    for (float distance : {1.0f, 3.0f, 9.0f, 20.0f, 70.0f, 200.0f})
        for (int level = 0; level < 9; ++level)
            for (bool settle : {false, true}) {
                const int expected = LevelIndex::selectLevel(rule, level, doubled, distance, 0, 0, settle);
                const int got = LevelIndex::selectLevel(scaled, level, errors, distance, 0, 0, settle);
                EXPECT_EQ(got, expected) << "distance " << distance << " level " << level << " settle " << settle;
                finer += got < LevelIndex::selectLevel(rule, level, errors, distance, 0, 0, settle);
            }
    EXPECT_GT(finer, 0);
    EXPECT_EQ(LevelIndex::drawnError(errors, 4, 2.5f), 10.0f);
}
