// Placeholder level-of-detail tables: nothing written yet.
#include "terrain/LevelIndex.h"

#include <cstddef>

namespace LevelIndex {
int levelCount(int) { return 0; }
int borderSpacing(int) { return 0; }
size_t indexChunkBytes(int) { return 0; }
int writeBlockList(int, int, int, uint16_t*) { return 0; }
int writeStrip(int, int, int, int, uint16_t*) { return 0; }
void computePatchErrors(const uint16_t*, int, int, int, int, float*) {}
}  // namespace LevelIndex
