// Culling the quadtree against the real camera frustum, checked against a
// brute-force look at every leaf for a table of camera poses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "app/AppState.h"
#include "camera/Camera.h"
#include "support/TestSupport.h"
#include "terrain/Terrain.h"

namespace {

unsigned seed() { return 2024; }

struct Pose {
    float x, y, z, yawDegrees, pitchDegrees, farDist;
};

// Camera frame from yaw about world y (0 looks along +z) and pitch.
void placeCamera(Camera& camera, const Pose& pose) {
    double yaw = pose.yawDegrees * M_PI / 180, pitch = pose.pitchDegrees * M_PI / 180;
    Vector3 front{float(std::sin(yaw) * std::cos(pitch)), float(std::sin(pitch)),
                  float(std::cos(yaw) * std::cos(pitch))};
    Vector3 right{float(std::cos(yaw)), 0, float(-std::sin(yaw))};
    Vector3 up{float(-std::sin(yaw) * std::sin(pitch)), float(std::cos(pitch)),
               float(-std::cos(yaw) * std::sin(pitch))};
    camera.right = right;
    camera.up = up;
    camera.front = front;
    camera.position = Vector3{pose.x, pose.y, pose.z};
}

// The frustum worked out from the camera's frame and projection fields.
struct Frustum {
    const Camera& camera;

    void toCamera(double x, double y, double z, double out[3]) const {
        double d[3] = {x - camera.position.x, y - camera.position.y, z - camera.position.z};
        const Vector3* axes[3] = {&camera.right, &camera.up, &camera.front};
        for (int i = 0; i < 3; ++i) out[i] = axes[i]->x * d[0] + axes[i]->y * d[1] + axes[i]->z * d[2];
    }
    // Strictly inside, with a margin against rounding at the planes.
    bool contains(double x, double y, double z) const {
        double c[3];
        toCamera(x, y, z, c);
        const double eps = 1e-3;
        return c[2] > camera.nearDist + eps && c[2] < camera.farDist - eps &&
               std::abs(c[0]) < camera.tanHalfX * c[2] - eps && std::abs(c[1]) < camera.tanHalfY * c[2] - eps;
    }
    // The sphere lies beyond one of the six planes by more than a margin.
    bool sphereOutside(double x, double y, double z, double r) const {
        double c[3];
        toCamera(x, y, z, c);
        const double eps = 1e-2;
        if (c[2] < camera.nearDist - r - eps || c[2] > camera.farDist + r + eps) return true;
        const double tx = camera.tanHalfX, ty = camera.tanHalfY;
        const double sx = std::sqrt(tx * tx + 1), sy = std::sqrt(ty * ty + 1);
        return (tx * c[2] - c[0]) / sx < -r - eps || (tx * c[2] + c[0]) / sx < -r - eps ||
               (ty * c[2] - c[1]) / sy < -r - eps || (ty * c[2] + c[1]) / sy < -r - eps;
    }
    bool boxInView(const QuadTreeNode& n) const {
        for (int i = 0; i <= 4; ++i)
            for (int j = 0; j <= 2; ++j)
                for (int k = 0; k <= 4; ++k)
                    if (contains(n.centerX - n.halfSize + i * n.halfSize / 2.0,
                                 n.centerY - n.halfHeight + j * n.halfHeight,
                                 n.centerZ - n.halfSize + k * n.halfSize / 2.0))
                        return true;
        return false;
    }
};

}  // namespace

TEST(TerrainCulling, VisibleSetMatchesTestingEveryLeaf) {
    VELN_REQUIRE_GL();
    Camera& camera = AppState.camera;
    camera.setup(1024, 768, 45, 0.5f, 5000);

    AppState.terrainSettings.useBufferObjects = 0;
    setTerrainSeedSource(seed);
    Terrain terrain(camera, AppState.terrainSettings);
    terrain.CreateMap(256, 16);
    setTerrainSeedSource(nullptr);
    ASSERT_TRUE(terrain.HasMap());
    const QuadTree& tree = terrain.Tree();
    const uint32_t leaves = tree.nodeCount - tree.firstLeaf;

    const Pose poses[] = {
        {0, 60, 0, 0, 0, 5000},           // inside the map, at the horizon
        {0, 400, 0, 0, -89, 5000},        // high above, looking down
        {-300, 50, -300, 45, -10, 5000},  // outside, looking in
        {-300, 50, 0, -90, 0, 5000},      // outside, looking away
        {120, 20, 120, -135, -20, 5000},  // a corner, looking across
        {0, 40, 0, 30, -5, 60},           // a near far plane cuts the map
        {10, -50, -20, 0, 89, 5000},      // below the ground, looking up
    };
    int total = 0;
    for (const Pose& pose : poses) {
        SCOPED_TRACE(testing::Message() << "pose at " << pose.x << "," << pose.y << "," << pose.z << " yaw "
                                        << pose.yawDegrees << " pitch " << pose.pitchDegrees);
        camera.setup(1024, 768, 45, 0.5f, pose.farDist);
        placeCamera(camera, pose);
        camera.apply();
        std::vector<int> seen(leaves, 0);
        cullQuadTree(
            tree, 0, [&](const Vector3& c, float r) { return camera.sphereInFrustum(c, r); },
            [&](uint32_t patch) { ++seen[patch]; });
        Frustum frustum{camera};
        for (uint32_t patch = 0; patch < leaves; ++patch) {
            const QuadTreeNode& leaf = tree.nodes[tree.firstLeaf + patch];
            ASSERT_LE(seen[patch], 1) << "patch " << patch << " listed twice";
            if (frustum.boxInView(leaf)) {
                EXPECT_EQ(seen[patch], 1) << "patch " << patch << " in view but not listed";
            }
            if (frustum.sphereOutside(leaf.centerX, leaf.centerY, leaf.centerZ, leaf.radius)) {
                EXPECT_EQ(seen[patch], 0) << "patch " << patch << " wholly outside but listed";
            }
            total += seen[patch];
        }
    }
    EXPECT_GT(total, 0);
    camera.setup(1024, 768, 45, 0.5f, 5000);
}

namespace {

// The patches in the order the walk meets them: a node wholly in view gives
// its leaves in index order untested, an intersecting node its four children
// in order, a leaf itself unless it is outside.
void walk(const QuadTree& tree, const Camera& camera, uint32_t i, std::vector<uint32_t>& met) {
    const QuadTreeNode& n = tree.nodes[i];
    int result = camera.sphereInFrustum(Vector3{float(n.centerX), float(n.centerY), float(n.centerZ)}, n.radius);
    if (i >= tree.firstLeaf) {
        if (result != 0) met.push_back(i - tree.firstLeaf);
        return;
    }
    if (result == 1) {
        uint32_t first = i, count = 1;
        while (first < tree.firstLeaf) {
            first = 4 * first + 1;
            count *= 4;
        }
        for (uint32_t k = 0; k < count; ++k) met.push_back(first - tree.firstLeaf + k);
    } else if (result == -1) {
        for (uint32_t child = 4 * i + 1; child <= 4 * i + 4; ++child) walk(tree, camera, child, met);
    }
}

}  // namespace

TEST(TerrainCulling, VisibleListHoldsEachVisiblePatchOnceInReverseWalkOrder) {
    VELN_REQUIRE_GL();
    Camera& camera = AppState.camera;
    AppState.terrainSettings.useBufferObjects = 0;
    setTerrainSeedSource(seed);
    Terrain terrain(camera, AppState.terrainSettings);
    terrain.CreateMap(256, 16);
    setTerrainSeedSource(nullptr);
    ASSERT_TRUE(terrain.HasMap());
    const uint32_t leaves = terrain.Tree().nodeCount - terrain.Tree().firstLeaf;

    const Pose poses[] = {
        {0, 60, 0, 0, 0, 5000},           // nodes wholly in view and cut ones
        {0, 900, 0, 0, -89, 5000},        // the whole map in view
        {-300, 50, 0, -90, 0, 5000},      // nothing in view
        {120, 20, 120, -135, -20, 5000},  // a corner
    };
    bool sawWholeNodes = false;
    for (const Pose& pose : poses) {
        SCOPED_TRACE(testing::Message() << "pose at " << pose.x << "," << pose.y << "," << pose.z);
        camera.setup(1024, 768, 45, 0.5f, pose.farDist);
        placeCamera(camera, pose);
        camera.apply();
        terrain.ClearVisible();
        terrain.Cull();
        std::vector<uint32_t> listed;
        for (TerrainPatch* p = terrain.Visible().front(); p && listed.size() <= leaves; p = p->next)
            listed.push_back(static_cast<uint32_t>(terrain.IndexOf(*p)));
        std::vector<uint32_t> expected;
        walk(terrain.Tree(), camera, 0, expected);
        std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(listed, expected);
        std::vector<int> count(leaves, 0);
        for (uint32_t patch : listed) EXPECT_EQ(++count[patch], 1) << "patch " << patch;
        sawWholeNodes = sawWholeNodes || (listed.size() == leaves);
    }
    EXPECT_TRUE(sawWholeNodes);
    terrain.ClearVisible();
    camera.setup(1024, 768, 45, 0.5f, 5000);
}

namespace {

// Each visible patch's level, by patch index (-1 where not visible).
std::vector<int> visibleLevels(Terrain& terrain) {
    const uint32_t leaves = terrain.Tree().nodeCount - terrain.Tree().firstLeaf;
    std::vector<int> levels(leaves, -1);
    for (TerrainPatch* p = terrain.Visible().front(); p; p = p->next) levels[size_t(terrain.IndexOf(*p))] = p->level;
    return levels;
}

// One frame's level choice: the visible list is rebuilt by every cull.
std::vector<int> cullFrame(Terrain& terrain) {
    terrain.ClearVisible();
    terrain.Cull();
    return visibleLevels(terrain);
}

}  // namespace

// After a build, after a jump, and for a patch that comes into view, the
// first frame already draws the levels the rule settles on: a second frame
// from the same place changes none. Only continuous motion walks a step a
// frame.
TEST(TerrainCulling, LevelsAreSettledInTheFirstFrameAfterABuildAJumpOrComingIntoView) {
    VELN_REQUIRE_GL();
    Camera& camera = AppState.camera;
    AppState.terrainSettings.useBufferObjects = 0;
    for (int mapSize : {4096, 8192}) {
        SCOPED_TRACE(testing::Message() << "map size " << mapSize);
        setTerrainSeedSource(seed);
        Terrain terrain(camera, AppState.terrainSettings);
        terrain.CreateMap(mapSize, 64);
        setTerrainSeedSource(nullptr);
        ASSERT_TRUE(terrain.HasMap());

        camera.setup(1024, 768, 45, 0.5f, 5000);
        placeCamera(camera, {0, 90, 0, 30, -10, 5000});
        camera.apply();
        const std::vector<int> first = cullFrame(terrain);
        EXPECT_GT(std::count_if(first.begin(), first.end(), [](int l) { return l > 0; }), 0);
        EXPECT_EQ(cullFrame(terrain), first) << "the first frame after the build was not settled";

        // A jump across the map: settled in the first frame after it.
        placeCamera(camera, {-float(mapSize) / 3, 60, float(mapSize) / 3, 135, -5, 5000});
        camera.apply();
        terrain.SettleLevels();
        const std::vector<int> afterJump = cullFrame(terrain);
        EXPECT_EQ(cullFrame(terrain), afterJump) << "the first frame after the jump was not settled";

        // Turned around: the patches coming into view were hidden last frame.
        placeCamera(camera, {-float(mapSize) / 3, 60, float(mapSize) / 3, -45, -5, 5000});
        camera.apply();
        const std::vector<int> turned = cullFrame(terrain);
        EXPECT_EQ(cullFrame(terrain), turned) << "patches coming into view were not settled";

        // Moving on from a settled view: at most one step a frame.
        placeCamera(camera, {-float(mapSize) / 3 + 400, 60, float(mapSize) / 3, -45, -5, 5000});
        camera.apply();
        const std::vector<int> moved = cullFrame(terrain);
        for (size_t i = 0; i < moved.size(); ++i) {
            if (moved[i] >= 0 && turned[i] >= 0) {
                ASSERT_LE(std::abs(moved[i] - turned[i]), 1) << "patch " << i;
            }
        }
        terrain.ClearVisible();
    }
    camera.setup(1024, 768, 45, 0.5f, 5000);
}
