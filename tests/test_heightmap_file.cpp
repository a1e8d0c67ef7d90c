// Reading a heightmap file's samples: a regular file in ranges on several
// threads gives exactly what reading it front to back gives, whatever its
// length; pipes and directories are read as streams.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "support/TestSupport.h"
#include "terrain/BuildThreads.h"
#include "terrain/HeightmapFile.h"

namespace {

std::string fileBytes(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

// The samples a front-to-back read of `bytes` yields, at most `wanted`.
std::vector<uint16_t> streamed(const std::string& bytes, size_t wanted) {
    std::vector<uint16_t> samples(std::min(wanted, bytes.size() / 2));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = uint16_t(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8);
    return samples;
}

std::vector<uint16_t> readFile(const std::string& name, size_t wanted) {
    FILE* file = std::fopen(name.c_str(), "rb");
    if (!file) return {};
    std::vector<uint16_t> samples(wanted, 0xdead);
    samples.resize(readHeightmapSamples(file, samples.data(), wanted));
    std::fclose(file);
    return samples;
}

}  // namespace

TEST(HeightmapFile, RangesOnEveryThreadCountReadWhatAStreamReads) {
    test::ScopedWorkDir dir("heightmap_file");
    const size_t wanted = 1001;  // not divisible by the thread counts
    // Exact, longer, one byte short (odd), short within the first and the
    // last range, empty.
    for (size_t size : {2 * wanted, 2 * wanted + 999, 2 * wanted - 1, size_t(301), 2 * wanted - 40, size_t(0)}) {
        const std::string bytes = fileBytes(size);
        test::writeFile("map.raw", bytes);
        for (int threads : {1, 2, 3, 8}) {
            setBuildThreads(threads);
            EXPECT_EQ(readFile("map.raw", wanted), streamed(bytes, wanted))
                << size << " bytes, " << threads << " threads";
        }
    }
    setBuildThreads(0);
}

TEST(HeightmapFile, FifoAndDirectoryAreReadAsStreams) {
    test::ScopedWorkDir dir("heightmap_stream");
    const size_t wanted = 5000;
    const std::string bytes = fileBytes(2 * wanted + 3);
    ASSERT_EQ(mkfifo("map.fifo", 0600), 0);
    std::thread writer([&] {
        FILE* out = std::fopen("map.fifo", "wb");
        if (!out) return;
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    });
    setBuildThreads(2);
    EXPECT_EQ(readFile("map.fifo", wanted), streamed(bytes, wanted));
    writer.join();

    std::filesystem::create_directory("folder.raw");
    EXPECT_TRUE(readFile("folder.raw", wanted).empty());
    setBuildThreads(0);
}
