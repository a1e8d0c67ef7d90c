#include "base/Pages.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

void* mapPages(std::size_t bytes) {
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

void unmapPages(void* block, std::size_t bytes) {
    if (block) munmap(block, bytes);
}

namespace {

constexpr std::size_t SmallPage = 4096;
constexpr std::size_t HugePage = std::size_t(2) << 20;

// One range's pages, in one call where the kernel has it (5.14 on), else a
// write of each page's first byte as it is.
void faultIn(std::uintptr_t from, std::uintptr_t to) {
    if (to <= from) return;
#ifdef MADV_POPULATE_WRITE
    if (madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) == 0) return;
#endif
    for (std::uintptr_t page = from; page < to; page += SmallPage) {
        volatile unsigned char* byte = reinterpret_cast<unsigned char*>(page);
        *byte = *byte;
    }
}

}  // namespace

void prefaultPages(void* start, std::size_t bytes, int threads) { prefaultPages({{start, bytes}}, threads); }

void prefaultPages(const std::vector<PageRange>& ranges, int threads) {
    // Pieces of whole huge pages, so that none is faulted half by each of two
    // threads, dealt out in turn.
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> pieces;
    for (const PageRange& range : ranges) {
        const auto first = reinterpret_cast<std::uintptr_t>(range.start);
        const std::uintptr_t begin = (first + SmallPage - 1) & ~(SmallPage - 1);
        const std::uintptr_t end = (first + range.bytes) & ~(SmallPage - 1);
        constexpr std::uintptr_t Piece = 4 * HugePage;
        for (std::uintptr_t from = begin; from < end;) {
            const std::uintptr_t to = std::min<std::uintptr_t>(end, ((from + Piece) & ~(HugePage - 1)));
            pieces.emplace_back(from, to);
            from = to;
        }
    }
    const std::size_t workers = std::min<std::size_t>(std::max(threads, 1), pieces.size());
    auto work = [&pieces, workers](std::size_t first) {
        for (std::size_t i = first; i < pieces.size(); i += workers) faultIn(pieces[i].first, pieces[i].second);
    };
    std::vector<std::thread> started;
    std::size_t next = 1;
    for (; next < workers; ++next) {
        try {
            started.emplace_back(work, next);
        } catch (...) {
            break;
        }
    }
    work(0);
    for (std::thread& worker : started) worker.join();
    // Pieces of workers that could not be started.
    for (std::size_t i = next; i < workers; ++i)
        for (std::size_t k = i; k < pieces.size(); k += workers) faultIn(pieces[k].first, pieces[k].second);
}
