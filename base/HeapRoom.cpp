#include "base/HeapRoom.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#include <sys/mman.h>
#endif

namespace {
// glibc's defaults, put back once the chunks are made.
constexpr int DefaultMmapThreshold = 128 * 1024;
constexpr int DefaultTrimThreshold = 128 * 1024;
// Blocks below malloc's largest mmap threshold (32 MB) come from the heap.
constexpr size_t HeapBlock = size_t(16) << 20;
constexpr uintptr_t HugePage = uintptr_t(2) << 20;
// The trim threshold between builds: glibc's default until keepFrameScratch.
int restingTrimThreshold = DefaultTrimThreshold;
}  // namespace

void reserveBufferRoom(size_t bytes) {
#ifdef __GLIBC__
    if (bytes < HeapBlock) return;
    mallopt(M_MMAP_THRESHOLD, int(HeapBlock * 2));
    mallopt(M_TRIM_THRESHOLD, int(std::min<size_t>(bytes + 2 * HeapBlock, size_t(1) << 30)));
    std::vector<void*> blocks;
    for (size_t grown = 0; grown < bytes; grown += HeapBlock) {
        void* block = std::malloc(HeapBlock);
        if (!block) break;
        blocks.push_back(block);
        // The whole huge pages inside the block; malloc has touched only its
        // ends.
        const uintptr_t from = (reinterpret_cast<uintptr_t>(block) + HugePage - 1) & ~(HugePage - 1);
        const uintptr_t to = (reinterpret_cast<uintptr_t>(block) + HeapBlock) & ~(HugePage - 1);
        if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    }
    // Freed, the blocks join the heap's top, which the raised trim threshold
    // keeps for the chunks.
    for (void* block : blocks) std::free(block);
#else
    (void)bytes;
#endif
}

void endBufferRoom() {
#ifdef __GLIBC__
    mallopt(M_TRIM_THRESHOLD, restingTrimThreshold);
    mallopt(M_MMAP_THRESHOLD, DefaultMmapThreshold);
#endif
}

void keepFrameScratch(size_t bytes) {
#ifdef __GLIBC__
    restingTrimThreshold = int(std::min<size_t>(std::max<size_t>(bytes, DefaultTrimThreshold), size_t(1) << 30));
    mallopt(M_TRIM_THRESHOLD, restingTrimThreshold);
#else
    (void)bytes;
#endif
}

void returnFreedBufferRoom() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}
