#pragma once
// Complete quadtree over the terrain square, breadth-first in a flat array;
// its leaves are the patches.
#include <cstdint>

#include "camera/Vector3.h"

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

// The frustum walk below node `index`: `test`(centre, radius) answers 0
// (outside), 1 (inside) or -1 (intersecting); `visit`(patch) receives each
// visible patch number, the leaves below a node that is wholly inside without
// further tests. Kept apart from the terrain so the walk can be checked
// against any frustum test and its visits observed.
template <class SphereTest, class Visit>
void cullQuadTree(const QuadTree& tree, uint32_t index, SphereTest&& test, Visit&& visit) {
    const QuadTreeNode& node = tree.nodes[index];
    Vector3 center{static_cast<float>(node.centerX), static_cast<float>(node.centerY),
                   static_cast<float>(node.centerZ)};
    int result = test(center, static_cast<float>(node.radius));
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
            cullQuadTree(tree, child, test, visit);
    }
}
