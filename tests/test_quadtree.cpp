// Quadtree shapes, leaf search, bounds and the culling walk, without GL.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "support/TestSupport.h"
#include "terrain/QuadTree.h"

// Checks the quadtree kept in one flat array: the children of node i sit at 4i + 1 to 4i + 4, its
// parent at (i - 1) / 4, and the leaves fill the end from firstLeaf on. Build lays out flat
// squares centred on the origin, FindLeaf goes from a point to its leaf, and UpdateBounds raises a
// leaf's box and carries the change up to the root. The last test sets uneven heights and compares
// the culling walk with checks on every leaf. Boxes only grow, so the order of UpdateBounds calls
// matters.
TEST(QuadTree, GroundAtHeightZeroStaysInsideTheAncestorsBoxes) {
    // Sea-level patches next to mountains: the flat patch comes first, and
    // its 0 must survive the mountain growing the shared ancestors.
    QuadTree tree;
    ASSERT_TRUE(tree.Build(64, 16));
    // The first two leaves share all their ancestors: with 4 by 4 patches they are nodes 5 and 6,
    // both under node 1.
    const uint32_t sea = tree.firstLeaf, mountain = tree.firstLeaf + 1;
    tree.UpdateBounds(sea, 0, 0);
    tree.UpdateBounds(mountain, 50, 110);
    // Climbs from the parent to the root, here 1 and then 0. The loop ends by the break after the
    // root has been checked, because the index is unsigned and 0 - 1 would wrap to a huge one.
    for (uint32_t i = (sea - 1) / 4;; i = (i - 1) / 4) {
        EXPECT_LE(tree.nodes[i].centerY - tree.nodes[i].halfHeight, 0) << i;
        EXPECT_GE(tree.nodes[i].centerY + tree.nodes[i].halfHeight, 110) << i;
        if (i == 0) break;
    }
}

namespace {

// Radius of a square without height: its half diagonal, rounded down, plus 1, so the sphere
// reaches past the corners. For a half size of 8, sqrt(128) is 11.3 and the radius 12.
uint16_t flatRadius(int halfSize) {
    return static_cast<uint16_t>(std::floor(std::sqrt(2.0 * halfSize * halfSize)) + 1);
}

}  // namespace

// Each level has four times the nodes of the one above. A map of 1024 with patches of 16 has 64
// per side, so 4096 leaves on level 7, with 1365 nodes before them and 5461 in all. When the map
// is a single patch, the root is also the leaf and firstLeaf is 0.
TEST(QuadTree, ShapesFollowMapAndPatchSize) {
    struct Case {
        int mapSize, patchSize;
        uint32_t levels, nodeCount, firstLeaf;
    } cases[] = {
        {16, 16, 1, 1, 0}, {2, 2, 1, 1, 0}, {4, 2, 2, 5, 1}, {256, 128, 2, 5, 1}, {1024, 16, 7, 5461, 1365},
    };
    for (const Case& c : cases) {
        QuadTree tree;
        test::markLog();
        ASSERT_TRUE(tree.Build(c.mapSize, c.patchSize));
        EXPECT_EQ(tree.levels, c.levels) << c.mapSize << "/" << c.patchSize;
        EXPECT_EQ(tree.nodeCount, c.nodeCount);
        EXPECT_EQ(tree.firstLeaf, c.firstLeaf);
        char line[60];
        std::snprintf(line, sizeof line, "Built QuadTree: Nodes: %u, Levels: %u", c.nodeCount, c.levels);
        // Build logs exactly one line; the mark is set again for each case, so earlier builds do
        // not count.
        EXPECT_EQ(test::linesSinceMark(), std::vector<std::string>{line});
        EXPECT_EQ(tree.nodes[0].halfSize, c.mapSize / 2);
        EXPECT_EQ(tree.nodes[0].radius, flatRadius(c.mapSize / 2));
    }
}

TEST(QuadTree, LeavesAreThePatchesAndChildrenSplitTheirParent) {
    const int n = 64, p = 8, perSide = n / p;
    QuadTree tree;
    ASSERT_TRUE(tree.Build(n, p));
    std::set<uint32_t> leaves;
    for (int pz = 0; pz < perSide; ++pz)
        for (int px = 0; px < perSide; ++px) {
            // The map is centred on the origin, so patch centres run from -28 to 28 in steps of 8.
            // They are whole numbers that a float holds exactly, which allows the exact
            // comparisons below.
            float cx = px * p + p / 2 - n / 2, cz = pz * p + p / 2 - n / 2;
            uint32_t leaf = tree.FindLeaf(cx, cz);
            ASSERT_GE(leaf, tree.firstLeaf);
            EXPECT_EQ(tree.nodes[leaf].centerX, cx);
            EXPECT_EQ(tree.nodes[leaf].centerZ, cz);
            EXPECT_EQ(tree.nodes[leaf].halfSize, p / 2);
            leaves.insert(leaf);
        }
    // 64 different leaves for 64 patches: no two patches share a leaf.
    EXPECT_EQ(leaves.size(), static_cast<size_t>(perSide * perSide));
    for (uint32_t i = 1; i < tree.nodeCount; ++i) {
        const QuadTreeNode& node = tree.nodes[i];
        const QuadTreeNode& parent = tree.nodes[(i - 1) / 4];
        // The place among the four children gives the quadrant: bit 0 picks the x side, bit 1 the
        // z side. Node 7 is slot 2 of node 1, so it lies on the lower x and the upper z side.
        int slot = static_cast<int>((i - 1) % 4);
        EXPECT_EQ(node.halfSize * 2, parent.halfSize);
        EXPECT_EQ(node.centerX, parent.centerX + (slot & 1 ? 1 : -1) * node.halfSize) << i;
        EXPECT_EQ(node.centerZ, parent.centerZ + (slot & 2 ? 1 : -1) * node.halfSize) << i;
        // Until UpdateBounds is called, the boxes are flat at height 0.
        EXPECT_EQ(node.centerY, 0);
        EXPECT_EQ(node.halfHeight, 0);
        EXPECT_EQ(node.radius, flatRadius(node.halfSize));
    }
}

TEST(QuadTree, FindLeafSendsCentreLinesToTheLowerSideAndOutsidePointsToTheBorder) {
    // N = 8, P = 2: leaf centres at -3, -1, 1, 3.
    QuadTree tree;
    ASSERT_TRUE(tree.Build(8, 2));
    struct Case {
        float x, z;
        int leafX, leafZ;
    } cases[] = {
        {0, 0, -1, -1},   {0.01f, 0, 1, -1},    {-2, 0, -3, -1},  {2, 2, 1, 1},           {-3, -3, -3, -3},
        {3.99f, 4, 3, 3}, {1000, -1000, 3, -3}, {-50, 50, -3, 3}, {-0.01f, 0.01f, -1, 1},
    };
    for (const Case& c : cases) {
        uint32_t leaf = tree.FindLeaf(c.x, c.z);
        ASSERT_GE(leaf, tree.firstLeaf);
        EXPECT_EQ(tree.nodes[leaf].centerX, c.leafX) << c.x << "," << c.z;
        EXPECT_EQ(tree.nodes[leaf].centerZ, c.leafZ) << c.x << "," << c.z;
    }
}

TEST(QuadTree, BoundsGrowFromTheLeafUpAndKeepTheirBoxes) {
    QuadTree tree;
    ASSERT_TRUE(tree.Build(64, 16));  // root, four inner nodes... two levels
    // Node 10, whose parent is 2. Its neighbour 11 has the same parent, so the last step can raise
    // the shared ancestors without touching this leaf.
    const uint32_t leaf = tree.firstLeaf + 5, parent = (leaf - 1) / 4;
    struct Step {
        uint32_t node;
        float minY, maxY;
        int16_t leafCenter;
        uint16_t leafHalf;
        int16_t rootCenter;
        uint16_t rootHalf;
    } steps[] = {
        // Heights all 0 leave the flat box.
        {leaf, 0, 0, 0, 0, 0, 0},
        // That ground at 0 stays in the box; the top rounds up to 7: lo 0,
        // hi 7, centre trunc(4), half trunc(3.5).
        {leaf, 5.5f, 6.25f, 4, 3, 4, 3},
        // The stored box [1, 7] grows to lo 1, hi 11: centre 6, half 5.
        {leaf, 2.5f, 10.2f, 6, 5, 6, 5},
        // Inside the stored box: nothing changes, also above.
        {leaf, 4, 10, 6, 5, 6, 5},
        // A sibling reaching higher grows the ancestors only.
        {leaf + 1, 1, 30, 6, 5, 16, 14},
    };
    // The steps build on each other in a single tree, so each row's expected values hold only
    // after the rows before it.
    for (const Step& s : steps) {
        tree.UpdateBounds(s.node, s.minY, s.maxY);
        const QuadTreeNode& l = tree.nodes[leaf];
        EXPECT_EQ(l.centerY, s.leafCenter) << s.minY << ".." << s.maxY;
        EXPECT_EQ(l.halfHeight, s.leafHalf) << s.minY << ".." << s.maxY;
        EXPECT_EQ(tree.nodes[0].centerY, s.rootCenter) << s.minY << ".." << s.maxY;
        EXPECT_EQ(tree.nodes[0].halfHeight, s.rootHalf) << s.minY << ".." << s.maxY;
        // These three nodes are the leaf's whole path to the root.
        for (uint32_t i : {leaf, parent, 0u}) {
            const QuadTreeNode& n = tree.nodes[i];
            // The radius is the half diagonal of the full box, rounded down, plus 1. A leaf with
            // half size 8 and half height 5 has sqrt(64 + 64 + 25) = 12.4, so 13.
            double expected =
                std::floor(std::sqrt(2.0 * n.halfSize * n.halfSize + 1.0 * n.halfHeight * n.halfHeight)) + 1;
            EXPECT_EQ(n.radius, expected) << i;
        }
    }
    // Every ancestor's sphere holds the grown leaf's box.
    const QuadTreeNode& l = tree.nodes[leaf + 1];
    for (uint32_t i = parent;; i = (i - 1) / 4) {
        const QuadTreeNode& a = tree.nodes[i];
        // The three bits of corner choose the x, y and z side. A sphere is convex, so if it holds
        // all eight corners it holds the whole box.
        for (int corner = 0; corner < 8; ++corner) {
            double dx = l.centerX + (corner & 1 ? 1 : -1) * l.halfSize - a.centerX;
            double dy = l.centerY + (corner & 2 ? 1 : -1) * l.halfHeight - a.centerY;
            double dz = l.centerZ + (corner & 4 ? 1 : -1) * l.halfSize - a.centerZ;
            EXPECT_LE(std::sqrt(dx * dx + dy * dy + dz * dz), a.radius) << i;
        }
        if (i == 0) break;
    }
}

namespace {

// A convex region bounded by planes n . p + d >= 0 (unit normals), with the
// sphere test the frustum uses.
struct Region {
    std::vector<std::array<double, 4>> planes;

    // Returns 0 when the sphere lies wholly behind one plane, 1 when it is wholly in front of all
    // of them, and -1 when undecided. With radius 12, a distance of -13 gives 0 at once, while 12
    // still counts as crossing. Near an edge between planes, a sphere outside the region can also
    // get -1, which errs towards keeping it.
    int sphere(const Vector3& c, float r) const {
        bool inside = true;
        for (const auto& p : planes) {
            double d = p[0] * c.x + p[1] * c.y + p[2] * c.z + p[3];
            if (d < -r) return 0;
            if (d <= r) inside = false;
        }
        return inside ? 1 : -1;
    }
    bool contains(double x, double y, double z) const {
        // The small margin leaves out points on a plane, so rounding cannot demand a patch that
        // merely touches the region's border.
        for (const auto& p : planes)
            if (p[0] * x + p[1] * y + p[2] * z + p[3] <= 1e-6) return false;
        return true;
    }
};

// Builds the plane through point p whose normal points into the region.
std::array<double, 4> plane(double nx, double ny, double nz, double px, double py, double pz) {
    double len = std::sqrt(nx * nx + ny * ny + nz * nz);
    // The normal gets length 1 before the offset is worked out from it, so that plane distances
    // are in map units and can be compared with a radius.
    nx /= len, ny /= len, nz /= len;
    return {nx, ny, nz, -(nx * px + ny * py + nz * pz)};
}

// Tries a grid of 5 by 3 by 5 points across the box. True proves that the box reaches into the
// region; false proves nothing, as a thin region can pass between the points. Callers may
// therefore only conclude something from true.
bool boxTouches(const Region& region, const QuadTreeNode& n) {
    for (int i = 0; i <= 4; ++i)
        for (int j = 0; j <= 2; ++j)
            for (int k = 0; k <= 4; ++k)
                if (region.contains(n.centerX - n.halfSize + i * n.halfSize / 2.0,
                                    n.centerY - n.halfHeight + j * n.halfHeight,
                                    n.centerZ - n.halfSize + k * n.halfSize / 2.0))
                    return true;
    return false;
}

}  // namespace

TEST(QuadTree, CullWalkMatchesTestingEveryLeaf) {
    const int n = 256, p = 16;
    QuadTree tree;
    ASSERT_TRUE(tree.Build(n, p));
    // Uneven heights so boxes differ in y.
    for (uint32_t i = tree.firstLeaf; i < tree.nodeCount; ++i)
        tree.UpdateBounds(i, static_cast<float>(i % 7), static_cast<float>(10 + (i * 37) % 90));

    const Region regions[] = {
        {{plane(1, 0, 0, -200, 0, 0)}},                                                       // everything
        {{plane(-1, 0, 0, -200, 0, 0)}},                                                      // nothing
        {{plane(1, 0, 0.3, 0, 0, 0)}},                                                        // a slanted half
        {{plane(1, 0, 1, -20, 0, 0), plane(-1, 0, 1, 20, 0, 0), plane(0, 0, -1, 0, 0, 90)}},  // a wedge
        {{plane(0, 1, 0, 0, 50, 0)}},                                                         // above y = 50 only
        {{plane(1, 0, 0, 17, 0, 0), plane(-1, 0, 0, 18, 0, 0)}},                              // a thin slab
    };
    for (size_t r = 0; r < std::size(regions); ++r) {
        const Region& region = regions[r];
        // The walk reports patch numbers counted from the first leaf, not node indices, so the
        // counters need one entry per leaf.
        std::vector<int> seen(tree.nodeCount - tree.firstLeaf, 0);
        unsigned tests = 0;
        cullQuadTree(
            tree, 0,
            [&](const Vector3& c, float radius) {
                ++tests;
                return region.sphere(c, radius);
            },
            [&](uint32_t patch) { ++seen[patch]; });
        for (uint32_t patch = 0; patch < seen.size(); ++patch) {
            const QuadTreeNode& leaf = tree.nodes[tree.firstLeaf + patch];
            // The walk must not report a patch twice, or it would be drawn twice.
            EXPECT_LE(seen[patch], 1) << "region " << r << " patch " << patch;
            // The walk is held to two bounds: a patch with a point inside the region has to be
            // reported, and one whose own sphere is wholly outside must not be. Patches in between
            // may go either way, since a sphere is larger than its box.
            if (boxTouches(region, leaf)) {
                EXPECT_EQ(seen[patch], 1) << "region " << r << " patch " << patch;
            }
            Vector3 centre{float(leaf.centerX), float(leaf.centerY), float(leaf.centerZ)};
            if (region.sphere(centre, leaf.radius) == 0) {
                EXPECT_EQ(seen[patch], 0) << "region " << r << " patch " << patch;
            }
        }
        // Even in the worst case, the walk makes no more sphere tests than there are nodes, 341
        // here.
        EXPECT_LE(tests, tree.nodeCount);
        // A root wholly inside or wholly outside settles everything at once.
        if (r < 2) {
            // The first two planes stand 200 from the root's centre and its radius is about 188,
            // so a single test gives inside or outside and the nodes below need none.
            EXPECT_EQ(tests, 1u) << "region " << r;
        }
    }
}
