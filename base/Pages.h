#pragma once
// Memory taken straight from the system in whole pages and given back whole,
// for scratch blocks that must not stay resident in an allocator's arena
// (a worker thread's arena outlives the block and adds to a build's peak).
#include <cstddef>

// Zero-filled pages for `bytes`, or null when the system refuses.
void* mapPages(std::size_t bytes);
void unmapPages(void* block, std::size_t bytes);
