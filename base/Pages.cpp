/*
 * Wraps anonymous mmap, turning MAP_FAILED into null; the caller must remember the length for
 * unmapping.
 */
#include "base/Pages.h"

#include <sys/mman.h>

void* mapPages(std::size_t bytes) {
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

void unmapPages(void* block, std::size_t bytes) {
    if (block) munmap(block, bytes);
}
