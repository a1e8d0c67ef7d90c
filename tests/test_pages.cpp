// Pages faulted in ahead of their first write: every page of the ranges is
// resident afterwards, whatever the thread count, and the contents (written
// before, or the zeroes of fresh pages) are what they were.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "base/Pages.h"

namespace {

constexpr size_t Page = 4096;

// Pages of [start, start + bytes) that are resident now.
size_t residentPages(void* start, size_t bytes) {
    std::vector<unsigned char> flags((bytes + Page - 1) / Page);
    if (mincore(start, bytes, flags.data()) != 0) return 0;
    size_t resident = 0;
    for (unsigned char f : flags) resident += f & 1;
    return resident;
}

}  // namespace

TEST(Pages, PrefaultMakesEveryPageResidentAndKeepsTheContents) {
    struct Case {
        size_t bytes;
        int threads;
    } cases[] = {{3 * Page, 1}, {size_t(3) << 20, 4}, {size_t(40) << 20, 8}, {size_t(40) << 20, 0}, {size_t(17) << 20, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes on " + std::to_string(c.threads) + " threads");
        auto* block = static_cast<unsigned char*>(mapPages(c.bytes));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(residentPages(block, c.bytes), 0u);
        // A written page in the middle keeps what was written.
        const size_t middle = (c.bytes / 2) & ~(Page - 1);
        block[middle] = 0x5a;
        block[middle + Page - 1] = 0xa5;
        prefaultPages(block, c.bytes, c.threads);
        EXPECT_EQ(residentPages(block, c.bytes), c.bytes / Page);
        EXPECT_EQ(block[middle], 0x5a);
        EXPECT_EQ(block[middle + Page - 1], 0xa5);
        EXPECT_EQ(block[0], 0);
        EXPECT_EQ(block[c.bytes - 1], 0);
        unmapPages(block, c.bytes);
    }
}

TEST(Pages, PrefaultOfSeveralRangesTakesOnlyTheirWholePages) {
    const size_t bytes = size_t(24) << 20;
    auto* block = static_cast<unsigned char*>(mapPages(bytes));
    ASSERT_NE(block, nullptr);
    // Two ranges with a gap between them; the first starts and ends inside
    // a page, whose partial pages are left alone.
    const size_t firstStart = 100, firstEnd = (size_t(8) << 20) + 100;
    const size_t secondStart = size_t(12) << 20, secondEnd = size_t(20) << 20;
    prefaultPages({{block + firstStart, firstEnd - firstStart}, {block + secondStart, secondEnd - secondStart}}, 6);
    EXPECT_EQ(residentPages(block, Page), 0u) << "the partial first page";
    EXPECT_EQ(residentPages(block + Page, (firstEnd & ~(Page - 1)) - Page), (firstEnd & ~(Page - 1)) / Page - 1);
    EXPECT_EQ(residentPages(block + (firstEnd & ~(Page - 1)), secondStart - (firstEnd & ~(Page - 1))), 0u)
        << "the gap";
    EXPECT_EQ(residentPages(block + secondStart, secondEnd - secondStart), (secondEnd - secondStart) / Page);
    EXPECT_EQ(residentPages(block + secondEnd, bytes - secondEnd), 0u) << "after the last range";
    prefaultPages({}, 4);
    prefaultPages(block, 0, 4);
    unmapPages(block, bytes);
}
