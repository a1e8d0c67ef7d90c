#include "base/LargeBlock.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <new>

namespace {

// The block's length and where it came from are kept in front of it; the
// block stays as aligned as its start (16 bytes from new, a page mapped).
constexpr size_t HeaderBytes = 64;
// Below a few huge pages a mapping of its own gains nothing: such blocks
// come from the heap, as any other allocation.
constexpr size_t MappedFrom = size_t(4) << 20;

struct Header {
    size_t length;
    bool mapped;
};

}  // namespace

void* allocateLargeBlock(size_t bytes) {
    if (bytes > SIZE_MAX - HeaderBytes) return nullptr;
    const size_t length = bytes + HeaderBytes;
    unsigned char* start = nullptr;
    const bool mapped = length >= MappedFrom;
    if (mapped) {
        void* memory = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) return nullptr;
        start = static_cast<unsigned char*>(memory);
    } else {
        start = new (std::nothrow) unsigned char[length];
        if (!start) return nullptr;
        std::memset(start, 0, length);
    }
    const Header header{length, mapped};
    std::memcpy(start, &header, sizeof header);
    return start + HeaderBytes;
}

void releaseLargeBlock(void* block) {
    if (!block) return;
    unsigned char* start = static_cast<unsigned char*>(block) - HeaderBytes;
    Header header;
    std::memcpy(&header, start, sizeof header);
    if (header.mapped)
        munmap(start, header.length);
    else
        delete[] start;
}
