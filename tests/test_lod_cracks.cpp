// The index lists stitch every patch to its coarser neighbours without cracks:
// for every patch size, level and coarser-neighbour configuration, the block
// list plus the masked sides' strips tile the patch square exactly once, all
// with the same facing, and each border side is split exactly where the
// neighbour has its vertices.
//
// Method (exact integer arithmetic throughout): every triangle must be non-
// degenerate and counter-clockwise in the (u, t) plane, which is "normal
// toward -y" for positions (u, 0, t). The triangles' directed edges are
// summed as a chain; its boundary must equal the square's perimeter, walked
// once counter-clockwise and split at the expected spacing per side. With all
// triangles of one orientation, the number of triangles covering any point
// equals the winding number of that boundary: 1 inside the square, 0 outside.
// So the boundary check proves exact single coverage, and it also rules out
// T-junctions, since a split edge would not cancel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "terrain/LevelIndex.h"

namespace {

using Edge = std::pair<uint32_t, int>;  // undirected edge key, signed multiplicity

struct ListInfo {
    std::vector<Edge> chain;  // boundary of the list's triangles, sorted by key
    long doubledArea = 0;
    std::string fault;  // first bad triangle, if any
};

uint32_t edgeKey(uint32_t a, uint32_t b, uint32_t vertices) {
    return std::min(a, b) * vertices + std::max(a, b);
}

ListInfo analyse(const uint16_t* idx, int count, int P) {
    const int w = P + 1;
    const uint32_t vertices = uint32_t(w * w);
    ListInfo info;
    if (count % 3 != 0) info.fault = "index count not a multiple of 3";
    std::vector<Edge> edges;
    edges.reserve(size_t(count));
    for (int i = 0; i + 2 < count; i += 3) {
        const uint32_t v[3] = {idx[i], idx[i + 1], idx[i + 2]};
        if (v[0] >= vertices || v[1] >= vertices || v[2] >= vertices) {
            if (info.fault.empty()) info.fault = "index out of range at " + std::to_string(i);
            continue;
        }
        const long au = v[0] % w, at = v[0] / w;
        const long bu = long(v[1] % w) - au, bt = long(v[1] / w) - at;
        const long cu = long(v[2] % w) - au, ct = long(v[2] / w) - at;
        // y of (B - A) x (C - A) for positions (u, 0, t).
        const long crossY = bt * cu - bu * ct;
        if (crossY >= 0 && info.fault.empty())
            info.fault = (crossY == 0 ? "degenerate" : "wrong facing") + std::string(" triangle at ") +
                         std::to_string(i) + ": " + std::to_string(v[0]) + "," + std::to_string(v[1]) + "," +
                         std::to_string(v[2]);
        info.doubledArea += -crossY;
        for (int e = 0; e < 3; ++e) {
            const uint32_t a = v[e], b = v[(e + 1) % 3];
            edges.push_back({edgeKey(a, b, vertices), a < b ? 1 : -1});
        }
    }
    std::sort(edges.begin(), edges.end());
    for (size_t i = 0; i < edges.size();) {
        int sum = 0;
        size_t k = i;
        for (; k < edges.size() && edges[k].first == edges[i].first; ++k) sum += edges[k].second;
        if (sum != 0) info.chain.push_back({edges[i].first, sum});
        i = k;
    }
    return info;
}

// One side of the square's perimeter, walked counter-clockwise in (u, t) and
// split every `spacing` (side 0 right u = P, 1 bottom t = P, 2 left u = 0,
// 3 top t = 0).
std::vector<Edge> perimeterSide(int P, int side, int spacing) {
    const uint32_t w = uint32_t(P + 1), vertices = w * w;
    auto v = [w](int u, int t) { return uint32_t(t) * w + uint32_t(u); };
    std::vector<Edge> chain;
    for (int p = 0; p < P; p += spacing) {
        uint32_t a, b;
        switch (side) {
            case 0: a = v(P, p), b = v(P, p + spacing); break;
            case 1: a = v(P - p, P), b = v(P - p - spacing, P); break;
            case 2: a = v(0, P - p), b = v(0, P - p - spacing); break;
            default: a = v(p, 0), b = v(p + spacing, 0); break;
        }
        chain.push_back({edgeKey(a, b, vertices), a < b ? 1 : -1});
    }
    std::sort(chain.begin(), chain.end());
    return chain;
}

// Chains as dense ids, so a configuration is summed in a flat array.
struct DenseChains {
    std::vector<uint32_t> keys;
    std::vector<std::vector<Edge>> lists;  // Edge.first is now a dense id

    size_t add(const std::vector<Edge>& chain) {
        lists.push_back(chain);
        for (const Edge& e : chain) keys.push_back(e.first);
        return lists.size() - 1;
    }
    void finish() {
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        for (auto& list : lists)
            for (Edge& e : list)
                e.first = uint32_t(std::lower_bound(keys.begin(), keys.end(), e.first) - keys.begin());
    }
};

struct LevelCheck {
    int P, j, levels;
    // Strip options per side: -1 for "not coarser", else the neighbour level.
    std::vector<int> options;
    long failures = 0;
    long configurations = 0;

    void run() {
        using LevelIndex::borderSpacing;
        std::vector<uint16_t> scratch(size_t(LevelIndex::blockListCapacity(P, 0)) + 64);
        DenseChains dense;
        size_t blockId[16];
        long blockArea[16];
        for (int k = 0; k < 16; ++k) {
            const int n = LevelIndex::writeBlockList(P, j, k, scratch.data());
            ASSERT_LE(n, LevelIndex::blockListCapacity(P, j));
            const ListInfo info = analyse(scratch.data(), n, P);
            // Only masks a neighbour configuration can produce are drawn, but
            // every list must still hold well-formed triangles.
            ASSERT_TRUE(info.fault.empty()) << "P=" << P << " level " << j << " mask " << k << ": " << info.fault;
            blockId[k] = dense.add(info.chain);
            blockArea[k] = info.doubledArea;
        }
        options = {-1};
        for (int l = j + 1; l < levels; ++l)
            if (borderSpacing(l) > borderSpacing(j)) options.push_back(l);
        std::vector<size_t> stripId(4 * size_t(levels));
        std::vector<long> stripArea(4 * size_t(levels));
        for (int side = 0; side < 4; ++side) {
            for (int l = j + 1; l < levels; ++l) {
                const int n = LevelIndex::writeStrip(P, j, side, l, scratch.data());
                ASSERT_LE(n, LevelIndex::stripCapacity(P, j, l));
                if (borderSpacing(l) == borderSpacing(j)) {
                    ASSERT_EQ(n, 0) << "P=" << P << " level " << j << " toward " << l;
                    continue;
                }
                const ListInfo info = analyse(scratch.data(), n, P);
                ASSERT_TRUE(info.fault.empty())
                    << "P=" << P << " level " << j << " side " << side << " toward " << l << ": " << info.fault;
                stripId[size_t(side * levels + l)] = dense.add(info.chain);
                stripArea[size_t(side * levels + l)] = info.doubledArea;
            }
        }
        // Expected border per side: the level's own spacing, or the coarser
        // neighbour's.
        const size_t nOpt = options.size();
        std::vector<size_t> perimeterId(4 * nOpt);
        for (int side = 0; side < 4; ++side)
            for (size_t o = 0; o < nOpt; ++o)
                perimeterId[size_t(side) * nOpt + o] =
                    dense.add(perimeterSide(P, side, borderSpacing(options[o] < 0 ? j : options[o])));
        dense.finish();

        std::vector<int> acc(dense.keys.size(), 0);
        for (size_t c = 0; c < nOpt * nOpt * nOpt * nOpt; ++c) {
            int chosen[4];
            int neighbours[4];
            const std::vector<Edge>* border[4];
            size_t rest = c;
            for (int side = 0; side < 4; ++side, rest /= nOpt) {
                chosen[side] = options[rest % nOpt];
                border[side] = &dense.lists[perimeterId[size_t(side) * nOpt + rest % nOpt]];
                // A side that is not coarser: use the patch's own level.
                neighbours[side] = chosen[side] < 0 ? j : chosen[side];
            }
            const int mask = LevelIndex::borderMask(j, neighbours);
            std::vector<const std::vector<Edge>*> parts = {&dense.lists[blockId[mask]]};
            long area = blockArea[mask];
            for (int side = 0; side < 4; ++side) {
                const bool masked = (mask >> side) & 1;
                if (masked != (chosen[side] >= 0)) {
                    ADD_FAILURE() << "mask bit " << side << " disagrees with neighbour level";
                    ++failures;
                }
                if (!masked) continue;
                const size_t slot = size_t(side * levels + chosen[side]);
                parts.push_back(&dense.lists[stripId[slot]]);
                area += stripArea[slot];
            }
            ++configurations;
            for (const auto* part : parts)
                for (const Edge& e : *part) acc[e.first] += e.second;
            for (const auto* side : border)
                for (const Edge& e : *side) acc[e.first] -= e.second;
            bool ok = area == 2L * P * P;
            parts.insert(parts.end(), border, border + 4);
            for (const auto* part : parts)
                for (const Edge& e : *part) ok = ok && acc[e.first] == 0;
            for (const auto* part : parts)
                for (const Edge& e : *part) acc[e.first] = 0;
            if (!ok && ++failures <= 5)
                ADD_FAILURE() << "P=" << P << " level " << j << " mask " << mask << " neighbours " << chosen[0]
                              << "," << chosen[1] << "," << chosen[2] << "," << chosen[3]
                              << ": not an exact tiling with the expected border (doubled area " << area << ")";
        }
    }
};

TEST(LodCracks, EveryConfigurationTilesThePatchAndMatchesItsNeighbours) {
    long configurations = 0;
    for (int P = 2; P <= 128; P *= 2) {
        const int levels = LevelIndex::levelCount(P);
        for (int j = 0; j < levels; ++j) {
            LevelCheck check{P, j, levels, {}};
            check.run();
            if (HasFatalFailure()) return;
            EXPECT_EQ(check.failures, 0) << "P=" << P << " level " << j;
            configurations += check.configurations;
        }
    }
    // 15^4 configurations at P = 128, level 0 alone.
    EXPECT_GT(configurations, 50625);
}

TEST(LodCracks, AllListsFitTheChunkForEveryAcceptedPatchSize) {
    for (int P = 2; P <= 128; P *= 2) {
        const int levels = LevelIndex::levelCount(P);
        const size_t capacity = LevelIndex::indexChunkBytes(P) / 2;
        std::vector<uint16_t> chunk(capacity);
        LevelIndexTable* tables = LevelIndex::allocateTables(P);
        const long written = LevelIndex::writeAllLists(P, tables, chunk.data(), capacity);
        EXPECT_GE(written, 0) << "P=" << P << ": the lists do not fit";
        EXPECT_LE(size_t(written), capacity) << "P=" << P;

        // The tables describe the lists back to back, each one exactly as
        // the single-list writers produce it.
        std::vector<uint16_t> single(size_t(LevelIndex::blockListCapacity(P, 0)));
        long expectedOffset = 0;
        auto same = [&](const IndexRange& range, int n) {
            EXPECT_EQ(range.byteOffset, expectedOffset) << "P=" << P;
            EXPECT_EQ(range.count, n) << "P=" << P;
            EXPECT_TRUE(std::equal(single.begin(), single.begin() + n, chunk.begin() + expectedOffset / 2));
            expectedOffset += 2L * n;
        };
        for (int j = 0; j < levels; ++j) {
            for (int k = 0; k < 16; ++k) same(tables[j].blocks[k], LevelIndex::writeBlockList(P, j, k, single.data()));
            for (int side = 0; side < 4; ++side) {
                EXPECT_EQ(tables[j].strips[side] == nullptr, j == levels - 1);
                for (int l = j + 1; l < levels; ++l)
                    same(tables[j].strips[side][l - j - 1], LevelIndex::writeStrip(P, j, side, l, single.data()));
            }
        }
        EXPECT_EQ(expectedOffset, 2 * written);
        LevelIndex::freeTables(tables, levels);
    }
}

TEST(LodCracks, WritingStopsBeforeTheCapacityIsExceeded) {
    const int P = 8;
    const size_t capacity = LevelIndex::indexChunkBytes(P) / 2;
    // Room for the level-0 block lists only; a guard region after it must
    // stay untouched.
    const size_t room = 16 * size_t(LevelIndex::blockListCapacity(P, 0));
    ASSERT_LT(room, capacity);
    std::vector<uint16_t> chunk(room + 256, 0xBEEF);
    LevelIndexTable* tables = LevelIndex::allocateTables(P);
    EXPECT_EQ(LevelIndex::writeAllLists(P, tables, chunk.data(), room), -1);
    EXPECT_TRUE(std::all_of(chunk.begin() + long(room), chunk.end(), [](uint16_t v) { return v == 0xBEEF; }));
    LevelIndex::freeTables(tables, LevelIndex::levelCount(P));
}

TEST(LodCracks, LevelSchemeAndChunkSize) {
    struct Case {
        int P, levels;
        size_t bytes;
    };
    // a = sum of cells of the two-triangle levels + twice those of the
    // four-triangle levels; P = 4: (16 + 4 + 1) + (8 + 2) = 31.
    for (const Case& c : {Case{2, 3, (4 + 1 + 2 + 2000) * 192}, Case{4, 5, (31 + 2000) * 192},
                          Case{16, 9, (256 + 64 + 16 + 4 + 1 + 128 + 32 + 8 + 2 + 2000) * 192}}) {
        EXPECT_EQ(LevelIndex::levelCount(c.P), c.levels);
        EXPECT_EQ(LevelIndex::indexChunkBytes(c.P), c.bytes);
    }
    const int spacing[9] = {1, 2, 2, 4, 4, 8, 8, 16, 16};
    for (int j = 0; j < 9; ++j) EXPECT_EQ(LevelIndex::borderSpacing(j), spacing[j]);
    for (int P : {0, 1, 3, 12, 256}) {
        EXPECT_EQ(LevelIndex::levelCount(P), 0) << P;
        EXPECT_EQ(LevelIndex::allocateTables(P), nullptr) << P;
    }
}

std::vector<uint16_t> blockList(int P, int j, int k) {
    std::vector<uint16_t> out(size_t(LevelIndex::blockListCapacity(P, j)));
    out.resize(size_t(LevelIndex::writeBlockList(P, j, k, out.data())));
    return out;
}

std::vector<uint16_t> strip(int P, int j, int side, int l) {
    std::vector<uint16_t> out(size_t(LevelIndex::stripCapacity(P, j, l)));
    out.resize(size_t(LevelIndex::writeStrip(P, j, side, l, out.data())));
    return out;
}

using Indices = std::vector<uint16_t>;

TEST(LodCracks, WorkedExampleLeftNeighbourTwoLevelsCoarser) {
    // P = 4, level 0, mask 4: the left column keeps only its corner triangles.
    const Indices list = blockList(4, 0, 4);
    Indices leftColumn;
    for (size_t i = 0; i < list.size(); i += 3) {
        const bool inColumn = list[i] % 5 <= 1 && list[i + 1] % 5 <= 1 && list[i + 2] % 5 <= 1;
        if (inColumn) leftColumn.insert(leftColumn.end(), list.begin() + long(i), list.begin() + long(i) + 3);
    }
    EXPECT_EQ(leftColumn, (Indices{0, 1, 6, 20, 16, 21}));
    EXPECT_EQ(strip(4, 0, 2, 2), (Indices{0, 6, 10, 10, 16, 20, 6, 11, 10, 11, 16, 10}));
    EXPECT_EQ(strip(4, 0, 3, 2), (Indices{4, 8, 2, 2, 6, 0, 8, 7, 2, 7, 6, 2}));
}

TEST(LodCracks, CellTrianglesInTheirWrittenOrder) {
    // P = 2, level 0: checkerboard diagonals, cells in row-major order.
    EXPECT_EQ(blockList(2, 0, 0), (Indices{3, 0, 4, 0, 1, 4, 4, 2, 5, 4, 1, 2, 6, 4, 7, 6, 3, 4, 7, 4, 8, 4, 5, 8}));
    // P = 2, level 1: four triangles around the centre sample.
    EXPECT_EQ(blockList(2, 1, 0), (Indices{4, 8, 6, 4, 6, 0, 4, 0, 2, 4, 2, 8}));
    // Mask 15 at level 0 leaves no corner triangle; the strips do the border.
    const Indices all = blockList(4, 0, 15);
    EXPECT_EQ(all.size(), 3u * 8u);  // the 2 x 2 inner cells only
    for (uint16_t v : all) EXPECT_TRUE(v % 5 >= 1 && v % 5 <= 3 && v / 5 >= 1 && v / 5 <= 3) << v;
    // Equal border spacings need no strip: level 1 toward level 2, and the
    // two coarsest levels toward each other.
    EXPECT_TRUE(strip(4, 1, 0, 2).empty());
    EXPECT_TRUE(strip(16, 7, 2, 8).empty());
}

TEST(LodCracks, BorderMaskFollowsBorderSpacing) {
    struct Case {
        int level;
        int neighbours[4];
        int mask;
    };
    const Case cases[] = {
        {0, {-1, -1, -1, -1}, 0},  // map corner, nothing around
        {0, {3, 0, 0, 0}, 1},      // right neighbour coarser
        {0, {1, 2, 1, 2}, 15},     // levels 1 and 2 share spacing 2
        {1, {2, 2, 0, 3}, 8},      // same spacing or finer: no bit
        {2, {1, 3, 4, -1}, 6},
        {7, {8, 8, 8, 8}, 0},      // coarsest pair never sets bits
    };
    for (const Case& c : cases) EXPECT_EQ(LevelIndex::borderMask(c.level, c.neighbours), c.mask) << c.level;
}

}  // namespace
