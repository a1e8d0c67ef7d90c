#include "base/HeapRoom.h"

#include "base/Pages.h"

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
// The trim threshold between builds: glibc's default until keepFrameScratch.
int restingTrimThreshold = DefaultTrimThreshold;
}  // namespace

void reserveBufferRoom(size_t bytes, int threads) {
#ifdef __GLIBC__
    if (bytes < HeapBlock) return;
    mallopt(M_MMAP_THRESHOLD, int(HeapBlock * 2));
    mallopt(M_TRIM_THRESHOLD, int(std::min<size_t>(bytes + 2 * HeapBlock, size_t(1) << 30)));
    std::vector<void*> blocks;
    std::vector<PageRange> ranges;
    for (size_t grown = 0; grown < bytes; grown += HeapBlock) {
        void* block = std::malloc(HeapBlock);
        if (!block) break;
        blocks.push_back(block);
        ranges.push_back({block, HeapBlock});
    }
    // Faulted in now on every build thread, not one page at a time later in
    // the driver's zeroing on this one. In pages of 4 KB: transparent huge
    // pages come from the system's free blocks of 2 MB, which a virtual
    // machine that reports free memory to its host (as this one does, after
    // 2 s) has handed back, so that each is backed again page by page by the
    // host when first written: asked for, they made this step take 0.03 s
    // right after another program had freed them and up to 0.9 s otherwise,
    // where 4 KB pages, taken from the small free blocks the host still
    // backs, take 0.04 to 0.08 s every time.
    prefaultPages(ranges, threads);
    // Freed, the blocks join the heap's top, which the raised trim threshold
    // keeps for the chunks.
    for (void* block : blocks) std::free(block);
#else
    (void)bytes;
    (void)threads;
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
