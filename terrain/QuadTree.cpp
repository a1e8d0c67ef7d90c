// Placeholder quadtree: builds nothing yet.
#include "terrain/QuadTree.h"

bool QuadTree::Build(int, int) { return false; }
uint32_t QuadTree::FindLeaf(float, float) const { return 0; }
void QuadTree::UpdateBounds(uint32_t, float, float) {}
void QuadTree::Clear() {}
