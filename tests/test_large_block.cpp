// Large blocks (the heightmap's memory): zeroed, writable to the last byte,
// given back; blocks under a few megabytes come from the heap as before.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "base/LargeBlock.h"

namespace {

// Bytes this process has mapped now (VmSize).
size_t mappedBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
    return 0;
}

}  // namespace

TEST(LargeBlock, ZeroedWritableAndGivenBack) {
    // Under the heap's limit, at it, and a map's worth (an 8192 map's heights).
    for (size_t bytes : {size_t(1), size_t(4) << 20, size_t(8193) * 8193 * 2}) {
        SCOPED_TRACE(bytes);
        const size_t before = mappedBytes();
        auto* block = static_cast<unsigned char*>(allocateLargeBlock(bytes));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
        EXPECT_EQ(block[0], 0);
        EXPECT_EQ(block[bytes / 2], 0);
        EXPECT_EQ(block[bytes - 1], 0);
        std::memset(block, 0xab, bytes);
        EXPECT_EQ(block[bytes - 1], 0xab);
        releaseLargeBlock(block);
        // A mapped block leaves nothing mapped behind.
        if (bytes > (size_t(8) << 20)) {
            EXPECT_LE(mappedBytes(), before + (size_t(1) << 20));
        }
    }
    releaseLargeBlock(nullptr);
}

TEST(LargeBlock, NullWhenTheSystemHasNoRoom) {
    EXPECT_EQ(allocateLargeBlock(SIZE_MAX - 8), nullptr);
    rlimit saved{};
    getrlimit(RLIMIT_AS, &saved);
    rlimit lower = saved;
    lower.rlim_cur = mappedBytes() + (size_t(64) << 20);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &lower), 0);
    void* block = allocateLargeBlock(size_t(256) << 20);
    setrlimit(RLIMIT_AS, &saved);
    EXPECT_EQ(block, nullptr);
}
