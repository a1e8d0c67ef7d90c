// Per-level patch errors: mean absolute height error of each coarser level,
// in raw sample units, per patch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "app/AppState.h"
#include "support/TestSupport.h"
#include "terrain/LevelIndex.h"
#include "terrain/PatchErrors.h"
#include "terrain/Terrain.h"

namespace {

struct Map {
    int N, W;
    std::vector<uint16_t> h;
    explicit Map(int n) : N(n), W(n + 1), h(size_t(W) * size_t(W), 0) {}
    uint16_t& at(int x, int z) { return h[size_t(z) * size_t(W) + size_t(x)]; }
};

// Errors of every patch, patch (px, pz) at index pz * n + px.
std::vector<std::vector<float>> allErrors(const Map& map, int P) {
    const int n = map.N / P, L = LevelIndex::levelCount(P);
    std::vector<std::vector<float>> out;
    for (int pz = 0; pz < n; ++pz)
        for (int px = 0; px < n; ++px) {
            std::vector<float> e(size_t(L), 0.0f);
            EXPECT_TRUE(LevelIndex::computePatchErrors(map.h.data(), map.W, px * P, pz * P, P, e.data()));
            out.push_back(e);
        }
    return out;
}

TEST(LodErrors, FlatAndPlanarMapsHaveNoError) {
    // Every level interpolates between samples linearly over its triangles,
    // so both the four-triangle and the two-triangle estimates reproduce any
    // plane exactly, whatever the diagonal.
    for (int P : {2, 4, 8, 32}) {
        Map flat(32), plane(32), tilted(32);
        for (int z = 0; z <= 32; ++z)
            for (int x = 0; x <= 32; ++x) {
                flat.at(x, z) = 1234;
                plane.at(x, z) = uint16_t(3 * x + 5 * z + 100);
                tilted.at(x, z) = uint16_t(40000 - 700 * x + 300 * z);
            }
        for (const Map* map : {&flat, &plane, &tilted})
            for (const auto& errors : allErrors(*map, P))
                for (float e : errors) EXPECT_EQ(e, 0.0f) << "P=" << P;
    }
}

TEST(LodErrors, HandComputedPatches) {
    struct Case {
        const char* what;
        int N, P, x, z, value;
        std::vector<std::vector<float>> expected;  // per patch, row-major
    };
    // P = 2 (9 samples): a raised centre is exact for the four-triangle
    // level (it has that vertex) and off by 900 at one sample for the
    // two-triangle level: 900 / 9 = 100. A raised sample on the border
    // between two patches misses both levels of both patches.
    // P = 4 (25 samples), centre raised by 1000: level 1 and 2 miss it by
    // half at two edge midpoints per cell (4 x 1000 / 25); level 2's four
    // cells also draw the diagonal that ends at the raised sample, so their
    // centres are off by half too (+ 2000 / 25); level 3 is a pyramid that
    // misses the eight ring samples by half (4000 / 25); level 4's diagonal
    // misses the centre once (1000 / 25).
    const Case cases[] = {
        {"centre of patch (1,0)", 4, 2, 3, 1, 900, {{0, 0, 0}, {0, 0, 100}, {0, 0, 0}, {0, 0, 0}}},
        {"border of patches (0,0),(0,1)", 4, 2, 1, 2, 900, {{0, 100, 100}, {0, 0, 0}, {0, 100, 100}, {0, 0, 0}}},
        {"centre of a P=4 patch", 4, 4, 2, 2, 1000, {{0, 160, 240, 160, 40}}},
    };
    for (const Case& c : cases) {
        Map map(c.N);
        map.at(c.x, c.z) = uint16_t(c.value);
        EXPECT_EQ(allErrors(map, c.P), c.expected) << c.what;
    }
}

// The errors of a level must be those of the triangles its block list
// draws (no coarser neighbour): the list is walked triangle by triangle,
// each sample of a cell is interpolated on the drawn triangle of that cell
// that holds it, and the mean (border samples shared by two cells count
// twice) and the largest error are taken from those heights. Rough random
// ground makes the two diagonals of a square cell disagree almost
// everywhere, so measuring the other one shows at every even level.
TEST(LodErrors, MeasureTheTrianglesTheBlockListsDraw) {
    struct Triangle {
        int u[3], t[3];
    };
    std::mt19937 random(27);
    std::uniform_int_distribution<int> height(0, 60000);
    for (int P : {2, 4, 8, 16, 32}) {
        Map map(2 * P);
        for (uint16_t& h : map.h) h = uint16_t(height(random));
        const int L = LevelIndex::levelCount(P);
        for (const auto& [px, pz] : {std::pair{0, 0}, std::pair{P, 0}, std::pair{P, P}}) {
            std::vector<float> mean(size_t(L), 0.0f), largest(size_t(L), 0.0f);
            ASSERT_TRUE(
                LevelIndex::computePatchErrors(map.h.data(), map.W, px, pz, P, mean.data(), largest.data()));
            for (int level = 1; level < L; ++level) {
                SCOPED_TRACE(testing::Message() << "P=" << P << " patch " << px << "," << pz << " level " << level);
                const int s = LevelIndex::borderSpacing(level), cells = P / s;
                std::vector<uint16_t> list(size_t(LevelIndex::blockListCapacity(P, level)));
                const int count = LevelIndex::writeBlockList(P, level, 0, list.data());
                // The drawn triangles by the cell that holds them.
                std::vector<std::vector<Triangle>> byCell(size_t(cells * cells));
                for (int i = 0; i < count; i += 3) {
                    Triangle tri;
                    for (int c = 0; c < 3; ++c) {
                        tri.u[c] = list[size_t(i + c)] % (P + 1);
                        tri.t[c] = list[size_t(i + c)] / (P + 1);
                    }
                    const int cu = (tri.u[0] + tri.u[1] + tri.u[2]) / 3 / s;
                    const int ct = (tri.t[0] + tri.t[1] + tri.t[2]) / 3 / s;
                    byCell[size_t(ct * cells + cu)].push_back(tri);
                }
                double sum = 0, worst = 0;
                for (int cell = 0; cell < cells * cells; ++cell) {
                    const int u0 = (cell % cells) * s, t0 = (cell / cells) * s;
                    for (int t = t0; t <= t0 + s; ++t)
                        for (int u = u0; u <= u0 + s; ++u) {
                            bool found = false;
                            for (const Triangle& tri : byCell[size_t(cell)]) {
                                // Barycentric weights in exact integers.
                                auto edge = [&](int a, int b) {
                                    return (tri.u[b] - tri.u[a]) * (t - tri.t[a]) -
                                           (tri.t[b] - tri.t[a]) * (u - tri.u[a]);
                                };
                                const int w0 = edge(1, 2), w1 = edge(2, 0), w2 = edge(0, 1);
                                const int area = w0 + w1 + w2;
                                const bool inside = area > 0 ? w0 >= 0 && w1 >= 0 && w2 >= 0
                                                             : w0 <= 0 && w1 <= 0 && w2 <= 0;
                                if (area == 0 || !inside) continue;
                                double drawn = 0;
                                const int w[3] = {w0, w1, w2};
                                for (int c = 0; c < 3; ++c)
                                    drawn += double(w[c]) / area * map.at(px + tri.u[c], pz + tri.t[c]);
                                const double off = std::abs(drawn - map.at(px + u, pz + t));
                                sum += off;
                                worst = std::max(worst, off);
                                found = true;
                                break;
                            }
                            ASSERT_TRUE(found) << "sample " << u << "," << t << " not covered";
                        }
                }
                const double drawnMean = sum / ((P + 1) * (P + 1));
                EXPECT_NEAR(mean[size_t(level)], drawnMean, 1e-4 * drawnMean + 1e-3);
                EXPECT_NEAR(largest[size_t(level)], worst, 1e-3 * worst + 1e-2);
                EXPECT_GT(worst, 0);
            }
        }
    }
}

TEST(LodErrors, KeepsTheLargerOfOldAndNewValue) {
    Map map(2);
    map.at(1, 1) = 900;
    std::vector<float> errors = {0, 50, 50};
    ASSERT_TRUE(LevelIndex::computePatchErrors(map.h.data(), map.W, 0, 0, 2, errors.data()));
    EXPECT_EQ(errors, (std::vector<float>{0, 50, 100}));
}

// Sixteen patches at once must round exactly as one patch alone: every
// patch size, every register width the processor has, rough ground over the
// whole sample range (so the float sums round at every level), groups of
// every fill, old values kept where larger, and groups holding a misplaced
// patch or one without an error array.
TEST(LodErrors, GroupsGiveEachPatchItsOwnErrorsBitForBit) {
    std::mt19937 random(20261215);
    for (int P : {2, 4, 8, 16, 32, 64, 128}) {
        const int n = P >= 64 ? 5 : 9;
        Map map(n * P);
        std::uniform_int_distribution<int> any(0, 65535), step(-3000, 3000);
        for (int z = 0; z <= map.N; ++z)
            for (int x = 0; x <= map.N; ++x)
                map.at(x, z) = uint16_t(x % 7 == 0 ? any(random)
                                                   : std::clamp(20000 + 37 * x - 11 * z + step(random), 0, 65535));
        const int L = LevelIndex::levelCount(P);
        std::vector<int> xs, zs;
        for (int pz = 0; pz < n; ++pz)
            for (int px = 0; px < n; ++px) {
                xs.push_back(px * P);
                zs.push_back(pz * P);
            }
        xs.push_back(map.N);  // misplaced: its patch would end past the map
        zs.push_back(0);
        const int patches = int(xs.size());
        std::vector<float> start(size_t(patches) * size_t(L));
        for (size_t i = 0; i < start.size(); ++i) start[i] = i % 5 == 0 ? 3000.0f : 0.0f;
        // The stitching errors: one per slot (level and coarser spacing).
        const int S = LevelIndex::stitchedSlotCount(P);
        std::vector<float> stitchStart(size_t(patches) * size_t(S));
        for (size_t i = 0; i < stitchStart.size(); ++i) stitchStart[i] = i % 5 == 0 ? 3000.0f : 0.0f;
        PatchErrors::Workspace work(P);
        ASSERT_TRUE(work.ok());
        const auto stitched = LevelIndex::stitchedSamples(P);
        float largest = 0;
        const int widest = PatchErrors::vectorWidth();
        const int groupSizes[] = {1, 3, 16};
        for (int run = 0; run < 9; ++run) {
            const int width = 4 << (run / 3), groupSize = groupSizes[run % 3];
            if (width > widest) break;
            PatchErrors::limitVectorWidth(width);
            SCOPED_TRACE(testing::Message() << "P=" << P << ", groups of " << groupSize << ", width " << width);
            // The second patch of every group has no array.
            auto skipped = [&](int i) { return groupSize > 1 && i % groupSize == 1; };
            std::vector<float> one = start, many = start, oneLargest = start, manyLargest = start;
            std::vector<float> oneStitched = stitchStart, manyStitched = stitchStart;
            for (int i = 0; i < patches; ++i)
                if (!skipped(i)) {
                    LevelIndex::computePatchErrors(map.h.data(), map.W, xs[size_t(i)], zs[size_t(i)], P,
                                                   &one[size_t(i * L)], &oneLargest[size_t(i * L)]);
                    LevelIndex::addStitchedErrors(stitched, map.h.data(), map.W, xs[size_t(i)], zs[size_t(i)], P,
                                                  &oneStitched[size_t(i * S)]);
                }
            for (int first = 0; first < patches; first += groupSize) {
                const int count = std::min(groupSize, patches - first);
                std::vector<float*> errors, largest, stitchedErrors;
                for (int i = first; i < first + count; ++i) {
                    errors.push_back(skipped(i) ? nullptr : &many[size_t(i * L)]);
                    largest.push_back(skipped(i) ? nullptr : &manyLargest[size_t(i * L)]);
                    stitchedErrors.push_back(skipped(i) ? nullptr : &manyStitched[size_t(i * S)]);
                }
                ASSERT_TRUE(PatchErrors::computeGroup(work, map.h.data(), map.W, P, &xs[size_t(first)],
                                                      &zs[size_t(first)], errors.data(), count, largest.data()));
                ASSERT_TRUE(PatchErrors::addStitchedGroup(work, stitched, stitchedErrors.data(), count));
            }
            EXPECT_EQ(std::memcmp(many.data(), one.data(), many.size() * sizeof(float)), 0);
            EXPECT_EQ(std::memcmp(manyLargest.data(), oneLargest.data(), many.size() * sizeof(float)), 0);
            EXPECT_EQ(std::memcmp(manyStitched.data(), oneStitched.data(), manyStitched.size() * sizeof(float)), 0);
            largest = std::max(largest, *std::max_element(one.begin(), one.end()));
        }
        PatchErrors::limitVectorWidth(PatchErrors::Lanes);
        // The old values do not hide the new ones everywhere.
        EXPECT_GT(largest, 3000.0f);
    }
    // What a group cannot take.
    Map map(8);
    PatchErrors::Workspace work(4);
    int x = 0, z = 0;
    std::vector<float> errors(5, 0.0f);
    float* arrays[17] = {errors.data()};
    EXPECT_FALSE(PatchErrors::computeGroup(work, map.h.data(), map.W, 8, &x, &z, arrays, 1));  // other patch size
    EXPECT_FALSE(PatchErrors::computeGroup(work, map.h.data(), map.W, 4, &x, &z, arrays, 0));
    EXPECT_FALSE(PatchErrors::computeGroup(work, map.h.data(), map.W, 4, &x, &z, arrays, 17));
    EXPECT_FALSE(PatchErrors::Workspace(3).ok());
}

TEST(LodErrors, PatchesOutsideTheHeightmapAreNotRead) {
    Map map(8);
    std::vector<float> errors(5, -1.0f);
    // Corners whose patch would reach past the last sample, or start before
    // the first, and patch sizes without a level scheme.
    struct Case {
        int x, z, P;
    };
    for (const Case& c : {Case{6, 0, 4}, Case{0, 5, 4}, Case{-2, 0, 4}, Case{0, -4, 4}, Case{8, 8, 2},
                          Case{0, 0, 16}, Case{0, 0, 3}, Case{0, 0, 1}}) {
        EXPECT_FALSE(LevelIndex::computePatchErrors(map.h.data(), map.W, c.x, c.z, c.P, errors.data()))
            << c.x << "," << c.z << " P=" << c.P;
    }
    EXPECT_FALSE(LevelIndex::computePatchErrors(nullptr, map.W, 0, 0, 4, errors.data()));
    EXPECT_EQ(errors, std::vector<float>(5, -1.0f));
    // The last patch of the map still fits.
    EXPECT_TRUE(LevelIndex::computePatchErrors(map.h.data(), map.W, 4, 4, 4, errors.data()));
}

TEST(LodErrors, TerrainFillsEveryPatchAndSkipsMisplacedOnes) {
    test::ScopedWorkDir dir("lod_errors");
    auto terrain = std::make_unique<Terrain>(AppState.camera, AppState.terrainSettings);
    Map map(4);
    map.at(3, 1) = 900;
    TerrainPatch records[4];
    std::vector<float> errors(4 * 3, 0.0f);
    for (int i = 0; i < 4; ++i) {
        records[i].x = int16_t((i % 2) * 2);
        records[i].z = int16_t((i / 2) * 2);
        records[i].errors = &errors[size_t(i) * 3];
    }
    records[3].x = 4;  // corrupt record: its patch would end past the map
    LoadedMap& samples = terrain->EditMap();
    ASSERT_TRUE(samples.allocate(map.N));
    std::copy(map.h.begin(), map.h.end(), samples.heights);
    terrain->UsePatchRecords(records);
    terrain->SetPatchShape(2, 3);
    terrain->ComputeErrors();
    EXPECT_EQ(errors, (std::vector<float>{0, 0, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0}));
    // The records belong to this test, not to the terrain.
    terrain->EditMap().clear();
    terrain->UsePatchRecords(nullptr);
    terrain->SetPatchShape(0, 0);
}

}  // namespace
