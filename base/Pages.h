#pragma once
// Memory taken straight from the system in whole pages and given back whole,
// for scratch blocks that must not stay resident in an allocator's arena
// (a worker thread's arena outlives the block and adds to a build's peak).
#include <cstddef>
#include <vector>

// Zero-filled pages for `bytes`, or null when the system refuses.
void* mapPages(std::size_t bytes);
void unmapPages(void* block, std::size_t bytes);

// Faults in every whole page of [start, start + bytes) for writing, spread
// over `threads` threads (at least one, the caller's), so that the pages'
// first writes later cost no fault. The contents stay as they are.
void prefaultPages(void* start, std::size_t bytes, int threads);

struct PageRange {
    void* start;
    std::size_t bytes;
};
// The same for several ranges at once.
void prefaultPages(const std::vector<PageRange>& ranges, int threads);
