#pragma once
// Complete quadtree over the terrain square, breadth-first in a flat array;
// its leaves are the patches.
#include <cstdint>

#include <cmath>

#include "camera/Vector3.h"
#include "terrain/HeightScale.h"

struct NodeHeights {
    float lo, hi;
};

struct QuadTreeNode {
    int16_t centerX = 0, centerY = 0, centerZ = 0;
    uint16_t halfSize = 0;
    uint16_t halfHeight = 0;
    uint16_t radius = 0;
};

class QuadTree {
public:
    QuadTreeNode* nodes = nullptr;
    // Per node: whether its box holds any heights yet. A box of [0, 0] may
    // be real ground at height 0, which must not be lost when a higher
    // patch grows the box later.
    bool* bounded = nullptr;
    // Per node: the lowest and highest stored height it bounds, exactly.
    // The integer box above is what culls at F = E = 1; any other height
    // mapping stands these up instead.
    NodeHeights* heightRanges = nullptr;
    uint32_t levels = 0;
    uint32_t nodeCount = 0;
    uint32_t firstLeaf = 0;

    QuadTree() = default;
    ~QuadTree() { Clear(); }
    QuadTree(const QuadTree&) = delete;
    QuadTree& operator=(const QuadTree&) = delete;

    // False (and nothing allocated) when the node array cannot be had.
    bool Build(int mapSize, int patchSize);
    uint32_t FindLeaf(float x, float z) const;
    void UpdateBounds(uint32_t index, float minY, float maxY);
    void Clear();
};

// Node `index`'s vertical extent and bounding sphere in world units, its
// heights stood up as `heights` says. At F = E = 1 they are the stored box
// and sphere, integers and all, as the frame has always been culled.
inline NodeHeights nodeHeights(const QuadTree& tree, uint32_t index, const HeightScale& heights) {
    const QuadTreeNode& node = tree.nodes[index];
    if (heights == HeightScale{})
        return {static_cast<float>(node.centerY - node.halfHeight), static_cast<float>(node.centerY + node.halfHeight)};
    const NodeHeights& range = tree.heightRanges[index];
    return {heights.world(range.lo), heights.world(range.hi)};
}
struct NodeSphere {
    Vector3 center;
    float radius;
};
inline NodeSphere nodeSphere(const QuadTree& tree, uint32_t index, const HeightScale& heights) {
    const QuadTreeNode& node = tree.nodes[index];
    if (heights == HeightScale{})
        return {{static_cast<float>(node.centerX), static_cast<float>(node.centerY), static_cast<float>(node.centerZ)},
                static_cast<float>(node.radius)};
    const NodeHeights h = nodeHeights(tree, index, heights);
    const float halfHeight = (h.hi - h.lo) * 0.5f, halfSize = node.halfSize;
    // + 1: room for the float rounding of the sums above.
    return {{static_cast<float>(node.centerX), (h.lo + h.hi) * 0.5f, static_cast<float>(node.centerZ)},
            std::sqrt(2 * halfSize * halfSize + halfHeight * halfHeight) + 1};
}

// The frustum walk below node `index`: `test`(centre, radius) answers 0
// (outside), 1 (inside) or -1 (intersecting); `visit`(patch) receives each
// visible patch number, the leaves below a node that is wholly inside without
// further tests. Kept apart from the terrain so the walk can be checked
// against any frustum test and its visits observed.
// The spheres are the nodes' under `heights`.
template <class SphereTest, class Visit>
void cullQuadTree(const QuadTree& tree, uint32_t index, const HeightScale& heights, SphereTest&& test, Visit&& visit) {
    const NodeSphere sphere = nodeSphere(tree, index, heights);
    int result = test(sphere.center, sphere.radius);
    if (index >= tree.firstLeaf) {
        if (result != 0) visit(index - tree.firstLeaf);
        return;
    }
    if (result == 1) {
        uint32_t first = index;
        uint32_t count = 1;
        while (first < tree.firstLeaf) {
            first = 4 * first + 1;
            count *= 4;
        }
        for (uint32_t k = 0; k < count; ++k) visit(first - tree.firstLeaf + k);
    } else if (result == -1) {
        for (uint32_t child = 4 * index + 1; child <= 4 * index + 4; ++child)
            cullQuadTree(tree, child, heights, test, visit);
    }
}
template <class SphereTest, class Visit>
void cullQuadTree(const QuadTree& tree, uint32_t index, SphereTest&& test, Visit&& visit) {
    cullQuadTree(tree, index, HeightScale{}, test, visit);
}
