#pragma once
// Complete quadtree over the terrain square, breadth-first in a flat array;
// its leaves are the patches.
#include <cstdint>

struct QuadTreeNode {
    int16_t centerX = 0, centerY = 0, centerZ = 0;
    uint16_t halfSize = 0;
    uint16_t halfHeight = 0;
    uint16_t radius = 0;
};

class QuadTree {
public:
    QuadTreeNode* nodes = nullptr;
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
