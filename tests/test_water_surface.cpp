// A map's own water, without a window: NAME.water read with the map (and
// refused whole when it is not this map's), the water's triangles over
// exactly its cells and its shore, and the surface the camera measures
// from: the ground, the water where it is higher, and beyond the data the
// nearest data or water.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/MapSideFiles.h"
#include "support/TestSupport.h"
#include "terrain/HeightSource.h"
#include "terrain/LoadedMap.h"
#include "terrain/SkyWater.h"
#include "terrain/WaterSurface.h"

namespace {

constexpr int kSize = 32, kSide = kSize + 1;
constexpr uint16_t kLand = 9000, kLakeFloor = 7000, kSeaFloor = 4172;

size_t at(int x, int z) { return size_t(z) * kSide + size_t(x); }

// West of x = 6 the sea at 0 m; a square lake flat at sample 7000 over
// x, z = 14 .. 20; land at 9000 elsewhere, rising steeply from the water;
// north of z = 28 the raster ends (not data, no water).
struct Fixture {
    LoadedMap map;
    Fixture() {
        EXPECT_TRUE(map.allocate(kSize));
        map.dataMask.assign(size_t(kSide) * kSide, 255);
        map.water.fromFile = true;
        map.water.ids.assign(size_t(kSide) * kSide, 0);
        map.water.bodies.push_back({MapSideFiles::WaterKind::Sea, 0, 4172, 0});
        map.water.bodies.push_back({MapSideFiles::WaterKind::Lake, 250, double(kLakeFloor), 0});
        for (int z = 0; z < kSide; ++z)
            for (int x = 0; x < kSide; ++x) {
                uint16_t h = kLand;
                uint16_t id = 0;
                if (x < 6) h = kSeaFloor, id = 1;
                if (x >= 14 && x <= 20 && z >= 14 && z <= 20) h = kLakeFloor, id = 2;
                if (z > 28) map.dataMask[at(x, z)] = 0, id = 0;
                map.heights[at(x, z)] = h;
                map.water.ids[at(x, z)] = id;
            }
        map.findBounds();
    }
};

struct Point {
    float x, z;
};

// Whether world point p lies in one of the body's triangles.
bool covered(const WaterMesh& mesh, int body, Point p) {
    const WaterMesh::Body& b = mesh.bodies[size_t(body - 1)];
    for (int v = b.first; v + 2 < b.first + b.count; v += 3) {
        const float* a = &mesh.vertices[size_t(v) * 5];
        const float* c = &mesh.vertices[size_t(v + 1) * 5];
        const float* d = &mesh.vertices[size_t(v + 2) * 5];
        auto side = [&](const float* s, const float* e) {
            return (e[0] - s[0]) * (p.z - s[2]) - (e[2] - s[2]) * (p.x - s[0]);
        };
        const float s1 = side(a, c), s2 = side(c, d), s3 = side(d, a);
        if ((s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0)) return true;
    }
    return false;
}

// World position of sample coordinates.
Point world(float sx, float sz) { return {sx - kSize / 2, sz - kSize / 2}; }

}  // namespace

TEST(WaterSurface, TheMeshCoversEachBodysCellsAndItsShoreAndNothingElse) {
    Fixture f;
    const WaterMesh mesh = makeWaterMesh(f.map);
    ASSERT_EQ(mesh.bodies.size(), 2u);
    // Every whole cell of a body is covered by it, at its middle and near
    // its corners.
    for (int cz = 0; cz < kSize; ++cz)
        for (int cx = 0; cx < kSize; ++cx) {
            const uint16_t id = f.map.water.ids[at(cx, cz)];
            const bool whole = id != 0 && f.map.water.ids[at(cx + 1, cz)] == id &&
                               f.map.water.ids[at(cx, cz + 1)] == id && f.map.water.ids[at(cx + 1, cz + 1)] == id;
            for (float dx : {0.02f, 0.5f, 0.98f})
                for (float dz : {0.02f, 0.5f, 0.98f}) {
                    const Point p = world(cx + dx, cz + dz);
                    if (whole) {
                        ASSERT_TRUE(covered(mesh, id, p)) << cx << "," << cz;
                    }
                    // No water a sample or more away from its body's samples.
                    for (int body = 1; body <= 2; ++body) {
                        bool near = false;
                        for (int j = cz - 1; j <= cz + 2; ++j)
                            for (int i = cx - 1; i <= cx + 2; ++i)
                                if (i >= 0 && j >= 0 && i < kSide && j < kSide)
                                    near |= f.map.water.ids[at(i, j)] == body &&
                                            std::max(std::fabs(i - (cx + dx)), std::fabs(j - (cz + dz))) < 1;
                        if (!near) {
                            ASSERT_FALSE(covered(mesh, body, p)) << body << " at " << cx + dx << "," << cz + dz;
                        }
                    }
                }
        }
    // The shore: from each water sample toward its dry neighbour the water
    // reaches halfway, and where the ground stands steeply over it (here it
    // does at once) not much further.
    for (int z = 2; z < 26; ++z) {
        EXPECT_TRUE(covered(mesh, 1, world(5.45f, z + 0.5f))) << z;
        EXPECT_FALSE(covered(mesh, 1, world(5.6f, z + 0.5f))) << z;
    }
    for (int k = 14; k <= 20; ++k) {
        EXPECT_TRUE(covered(mesh, 2, world(20.45f, float(k)))) << k;
        EXPECT_FALSE(covered(mesh, 2, world(20.6f, float(k)))) << k;
        EXPECT_TRUE(covered(mesh, 2, world(float(k), 13.55f))) << k;
        EXPECT_FALSE(covered(mesh, 2, world(float(k), 13.4f))) << k;
    }
    // Not past the data's last row: the sea ends at z = 28.
    EXPECT_TRUE(covered(mesh, 1, world(2.5f, 27.9f)));
    EXPECT_FALSE(covered(mesh, 1, world(2.5f, 28.1f)));
}

TEST(WaterSurface, AGentleShoreUnderTheLevelIsCoveredToWhereTheGroundCrossesIt) {
    Fixture f;
    // The sea floor runs up to the shore under the water: the last water
    // sample 40 samples under the plane (4172.8), the first dry one 10 over
    // it: the ground crosses the level 4/5 of the way out.
    for (int z = 0; z < kSide; ++z) {
        f.map.heights[at(5, z)] = 4133;
        f.map.heights[at(6, z)] = 4183;
    }
    const WaterMesh mesh = makeWaterMesh(f.map);
    for (int z = 2; z < 26; ++z) {
        EXPECT_TRUE(covered(mesh, 1, world(5.75f, z + 0.5f))) << z;
        EXPECT_FALSE(covered(mesh, 1, world(5.85f, z + 0.5f))) << z;
    }
}

TEST(WaterSurface, NoWaterMeansNoMeshAndTheGroundAlone) {
    Fixture f;
    f.map.water.bodies.clear();
    std::fill(f.map.water.ids.begin(), f.map.water.ids.end(), 0);
    f.map.findBounds();
    EXPECT_TRUE(makeWaterMesh(f.map).vertices.empty());
    const HeightScale heights;
    EXPECT_FLOAT_EQ(surfaceHeight(f.map, heights, world(2, 2).x, world(2, 2).z, 1), kSeaFloor / 512.0f);
}

TEST(WaterSurface, TheSurfaceIsTheWaterOverWaterAndTheNearestDataBeyondIt) {
    Fixture f;
    const HeightScale heights{0.5f, 2, HeightmapFormat::WaterHeight};
    const float sea = HeightmapFormat::WaterHeight;
    const float lake = heights.worldOfSample(float(kLakeFloor));
    const float land = heights.worldOfSample(float(kLand));
    struct Case {
        const char* what;
        float sx, sz;
        float expected;
    } cases[] = {
        {"over the sea: its plane, above the floor", 2, 10, sea},
        {"over the lake", 17, 17, lake},
        {"on land", 26, 10, land},
        // The part outside the data (z > 28): the surface of the nearest
        // data, land or water.
        {"beyond the data over land", 26, 32, land},
        {"beyond the data over the sea", 2, 31, sea},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Point p = world(c.sx, c.sz);
        EXPECT_FLOAT_EQ(surfaceHeight(f.map, heights, p.x, p.z, 0), c.expected);
    }
    // Without the water, the ground under it.
    const Point seaPoint = world(2, 10), lakeMiddle = world(17, 17);
    EXPECT_FLOAT_EQ(surfaceHeight(f.map, heights, seaPoint.x, seaPoint.z, 0, false),
                    heights.worldOfSample(float(kSeaFloor)));
    EXPECT_LT(heights.worldOfSample(float(kSeaFloor)), sea);
    float level = 0;
    ASSERT_TRUE(waterLevelAt(f.map, heights, lakeMiddle.x, lakeMiddle.z, level));
    EXPECT_FLOAT_EQ(level, lake);
    EXPECT_FALSE(waterLevelAt(f.map, heights, world(26, 10).x, world(26, 10).z, level));
    // A lake level that rounds up to its flat's samples is drawn on them,
    // never under them.
    f.map.water.bodies[1].sample = kLakeFloor - 0.3;
    EXPECT_FLOAT_EQ(waterBodyLevel(f.map, heights, f.map.water.bodies[1]), lake);
}

TEST(WaterSurface, TheWaterFileIsReadWithTheMapOrRefusedWhole) {
    test::ScopedWorkDir dir("water-file");
    test::writeFile("coast.raw", std::string(size_t(kSide) * kSide * 2, '\x20'));
    std::vector<MapSideFiles::WaterBodyRecord> bodies = {{MapSideFiles::WaterKind::Sea, 0, 4172, 3},
                                                         {MapSideFiles::WaterKind::Lake, 250, 7000, 1}};
    std::string ids(size_t(kSide) * kSide * 2, '\0');
    ids[0] = ids[2] = ids[4] = 1;
    ids[2 * 40] = 2;
    const std::string good = MapSideFiles::waterHead(kSide, bodies) + ids;
    auto load = [](LoadedMap& map, std::vector<std::string>& lines) {
        RawFileSource source("coast.raw");
        ASSERT_TRUE(source.Open());
        ASSERT_TRUE(map.allocate(kSize));
        test::markLog();
        source.Read(map);
        lines = test::linesSinceMark();
    };
    // The memory the side files will take counts before the map is let in.
    auto sideBytes = [] {
        RawFileSource source("coast.raw");
        EXPECT_TRUE(source.Open());
        return source.SideBytes().of(kSize);
    };
    EXPECT_EQ(sideBytes(), 0);
    std::vector<std::string> lines;
    {
        LoadedMap map;
        load(map, lines);
        EXPECT_FALSE(map.water.fromFile) << "no file: the one plane everywhere";
        EXPECT_TRUE(map.water.bodies.empty());
    }
    test::writeFile("COAST.WATER", good);
    // The ids and the file read whole, and the shore's triangles.
    EXPECT_GE(sideBytes(), 4.0 * kSide * kSide + 100.0 * kSide);
    test::writeFile("coast.mask", std::string(size_t(kSide) * kSide, '\xff'));
    EXPECT_GE(sideBytes(), 6.0 * kSide * kSide + 100.0 * kSide);
    std::filesystem::remove("coast.mask");
    {
        LoadedMap map;
        load(map, lines);
        EXPECT_TRUE(map.water.fromFile);
        ASSERT_EQ(map.water.bodies.size(), 2u);
        EXPECT_EQ(map.water.bodies[1].sample, 7000);
        EXPECT_EQ(map.water.ids[2], 1);
        EXPECT_EQ(map.water.ids[40], 2);
        EXPECT_TRUE(test::hasLine(lines, "Water COAST.WATER loaded: 2 bodies"));
        // It goes with the map, and is gone when the map clears.
        LoadedMap moved = std::move(map);
        EXPECT_EQ(moved.water.bodies.size(), 2u);
        EXPECT_TRUE(map.water.ids.empty());
        moved.clear();
        EXPECT_FALSE(moved.water.fromFile);
        EXPECT_TRUE(moved.water.ids.empty());
    }
    std::string badId = good;
    badId[good.size() - 2] = 3;  // names a third body
    for (const std::string& bad : {good.substr(0, good.size() - 1), badId, std::string("VELNWATR"), std::string()}) {
        test::writeFile("COAST.WATER", bad);
        LoadedMap map;
        load(map, lines);
        // Water that is not this map's would flood its land: none at all.
        EXPECT_TRUE(map.water.fromFile);
        EXPECT_TRUE(map.water.bodies.empty());
        EXPECT_TRUE(map.water.ids.empty());
        int errors = 0;
        for (const std::string& line : lines) errors += line.rfind("ERROR: Water COAST.WATER", 0) == 0;
        EXPECT_EQ(errors, 1);
    }
}
