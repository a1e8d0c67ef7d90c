/*
 * Builds and maintains a complete four-way tree in flat arrays, where node i has children 4i + 1
 * to 4i + 4 and parent (i - 1) / 4. Build lays out flat boxes centred on the origin; UpdateBounds
 * then carries heights from a node towards the root, and FindLeaf descends by comparing centres.
 * The node, flag and range arrays share one index, and Build must succeed before either of the
 * others is called.
 */
#include "terrain/QuadTree.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "base/Log.h"

namespace {

int log2Exact(int value) {
    int bits = 0;
    while ((1 << (bits + 1)) <= value) ++bits;
    return bits;
}

// Half the diagonal of a flat square, truncated and then raised by 1 so that it still covers the
// corners: 16 gives 22.6, stored as 23.
uint16_t flatRadius(uint16_t halfSize) {
    double h = halfSize;
    return static_cast<uint16_t>(static_cast<int>(std::sqrt(2.0 * h * h)) + 1);
}

QuadTreeNode makeNode(int16_t x, int16_t z, uint16_t halfSize) {
    QuadTreeNode node;
    node.centerX = x;
    node.centerZ = z;
    node.halfSize = halfSize;
    node.radius = flatRadius(halfSize);
    return node;
}

}  // namespace

bool QuadTree::Build(int mapSize, int patchSize) {
    Clear();
    // Sizes are powers of two (checked before any build), so the integer
    // logarithms equal the floating-point ones exactly.
    uint32_t newLevels = static_cast<uint32_t>(log2Exact(2 * mapSize) - log2Exact(patchSize));
    uint32_t count = 0;
    uint32_t levelSize = 1;
    for (uint32_t i = 0; i < newLevels; ++i, levelSize *= 4) count += levelSize;
    nodes = new (std::nothrow) QuadTreeNode[count];
    bounded = new (std::nothrow) bool[count]();
    heightRanges = new (std::nothrow) NodeHeights[count]();
    if (!nodes || !bounded || !heightRanges) {
        Clear();
        return false;
    }
    // The counts are set only once all three arrays exist, so a failed build leaves them at 0.
    levels = newLevels;
    nodeCount = count;
    // The loop has already multiplied levelSize once past the last level. For map 1024 and patch
    // 32: 6 levels, 1365 nodes, levelSize 4096, first leaf 341.
    firstLeaf = count - levelSize / 4;

    nodes[0] = makeNode(0, 0, static_cast<uint16_t>(mapSize / 2));
    uint32_t parent = 0, child = 1, levelEnd = 1;
    int16_t half = static_cast<int16_t>(mapSize / 2);
    while (child < nodeCount) {
        if (child >= levelEnd) {
            // One past the level being filled: 1, 5, 21, and so on.
            levelEnd = 4 * levelEnd + 1;
            half = static_cast<int16_t>(half / 2);
        }
        const QuadTreeNode& p = nodes[parent];
        auto at = [&](int dx, int dz) {
            return makeNode(static_cast<int16_t>(p.centerX + dx * half), static_cast<int16_t>(p.centerZ + dz * half),
                            static_cast<uint16_t>(half));
        };
        nodes[child] = at(-1, -1);
        nodes[child + 1] = at(1, -1);
        nodes[child + 2] = at(-1, 1);
        nodes[child + 3] = at(1, 1);
        child += 4;
        ++parent;
    }

    Log::Printf(50, "Built QuadTree: Nodes: %d, Levels: %d\n", static_cast<int>(nodeCount), static_cast<int>(levels));
    return true;
}

uint32_t QuadTree::FindLeaf(float x, float z) const {
    uint32_t i = 0;
    while (i < firstLeaf) {
        const QuadTreeNode& node = nodes[i];
        // The offsets match the child order in Build: x adds 1, z adds 2. A point exactly on a
        // centre line goes to the lower side.
        i = 4 * i + 1 + (x > node.centerX ? 1 : 0) + (z > node.centerZ ? 2 : 0);
    }
    return i;
}

void QuadTree::UpdateBounds(uint32_t index, float minY, float maxY) {
    // The exact range, up the whole way: the stored boxes below may skip
    // their ancestors, and each rounding can leave a box a unit short.
    for (uint32_t i = index;; i = (i - 1) / 4) {
        NodeHeights& range = heightRanges[i];
        // Read before the loop below sets the flag; otherwise the zeroed range would count as a
        // real height.
        const bool first = !bounded[i];
        range.lo = first || minY < range.lo ? minY : range.lo;
        range.hi = first || maxY > range.hi ? maxY : range.hi;
        if (i == 0) break;
    }
    while (true) {
        QuadTreeNode& node = nodes[index];
        int lo = node.centerY - node.halfHeight;
        int hi = node.centerY + node.halfHeight;
        if (bounded[index] && minY >= lo && maxY <= hi) return;
        if (minY < lo || !bounded[index]) lo = static_cast<int>(minY);
        if (maxY > hi || !bounded[index]) hi = static_cast<int>(std::ceil(maxY));
        bounded[index] = true;
        // Rounding the centre up can lose a unit: lo 3 and hi 8 store centre 6 and half height 2,
        // which is 4 to 8.
        node.centerY = static_cast<int16_t>((lo + hi) * 0.5 + 0.5);
        node.halfHeight = static_cast<uint16_t>((hi - lo) * 0.5);
        double h = node.halfSize, v = node.halfHeight;
        node.radius = static_cast<uint16_t>(static_cast<int>(std::sqrt(2.0 * h * h + v * v)) + 1);
        if (index == 0) return;
        index = (index - 1) / 4;
        // The parent receives the limits from before that rounding, here 3 and 8.
        minY = static_cast<float>(lo);
        maxY = static_cast<float>(hi);
    }
}

void QuadTree::Clear() {
    delete[] nodes;
    nodes = nullptr;
    delete[] bounded;
    bounded = nullptr;
    delete[] heightRanges;
    heightRanges = nullptr;
    levels = nodeCount = firstLeaf = 0;
}
