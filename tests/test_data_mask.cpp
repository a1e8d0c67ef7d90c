// The data mask a map carries: NAME.mask beside the heightmap is read with
// the heights into the loaded map; a missing one leaves the map without a
// mask, and one that is not right for the map is refused with an ERROR line
// and leaves it without one too, never half a mask.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "base/AvailableMemory.h"
#include "support/TestSupport.h"
#include "terrain/BuildThreads.h"
#include "terrain/HeightSource.h"
#include "terrain/LoadedMap.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainSizes.h"

namespace {

constexpr int kSize = 16, kSide = kSize + 1;

// A mask whose data is the samples left of a diagonal, so a mask read in
// another order or shifted by a byte would not compare equal.
std::vector<uint8_t> diagonalMask() {
    std::vector<uint8_t> mask(size_t(kSide) * kSide);
    for (int z = 0; z < kSide; ++z)
        for (int x = 0; x < kSide; ++x) mask[size_t(z) * kSide + size_t(x)] = x + z / 2 < kSide - 3 ? 255 : 0;
    return mask;
}

std::string bytesOf(const std::vector<uint8_t>& mask) { return std::string(mask.begin(), mask.end()); }

void writeHeights(const std::string& name) {
    test::writeFile(name, std::string(size_t(kSide) * kSide * 2, '\x04'));
}

struct Loaded {
    LoadedMap map;
    std::vector<std::string> lines;
};

Loaded load(const std::string& name) {
    Loaded out;
    RawFileSource source(name);
    EXPECT_TRUE(source.Open());
    EXPECT_TRUE(out.map.allocate(kSize));
    test::markLog();
    source.Read(out.map);
    source.Describe(out.map);
    out.lines = test::linesSinceMark();
    return out;
}

int errorLines(const std::vector<std::string>& lines) {
    int n = 0;
    for (const std::string& line : lines) n += line.rfind("ERROR: ", 0) == 0;
    return n;
}

}  // namespace

TEST(DataMask, ReadBesideTheHeightmapWhenThere) {
    test::ScopedWorkDir dir("data-mask-read");
    writeHeights("coast.raw");
    test::writeFile("coast.mask", bytesOf(diagonalMask()));
    Loaded loaded = load("coast.raw");
    EXPECT_EQ(loaded.map.dataMask, diagonalMask());
    EXPECT_EQ(errorLines(loaded.lines), 0);
    EXPECT_TRUE(test::hasLine(loaded.lines, "Data mask coast.mask loaded"));

    // Found as the VRT is, whatever the case of the name on disk.
    writeHeights("Inland.raw");
    test::writeFile("INLAND.MASK", bytesOf(diagonalMask()));
    EXPECT_EQ(load("Inland.raw").map.dataMask, diagonalMask());

    // The mask goes with the map when it moves, and is gone when it clears.
    LoadedMap moved = std::move(loaded.map);
    EXPECT_EQ(moved.dataMask, diagonalMask());
    EXPECT_TRUE(loaded.map.dataMask.empty());
    moved.clear();
    EXPECT_TRUE(moved.dataMask.empty());
}

TEST(DataMask, NoneWithoutTheFile) {
    test::ScopedWorkDir dir("data-mask-none");
    writeHeights("plain.raw");
    // A mask of another map's name is not this one's.
    test::writeFile("plain2.mask", bytesOf(diagonalMask()));
    Loaded loaded = load("plain.raw");
    EXPECT_TRUE(loaded.map.dataMask.empty());
    EXPECT_EQ(errorLines(loaded.lines), 0);
}

TEST(DataMask, ABadFileIsRefusedWithOneErrorLine) {
    test::ScopedWorkDir dir("data-mask-bad");
    const std::string good = bytesOf(diagonalMask());
    std::string oddByte = good;
    oddByte[40] = '\x07';
    struct Case {
        const char* what;
        std::string contents;
    } cases[] = {
        {"truncated", good.substr(0, good.size() - 1)},
        {"one byte long", good + '\xff'},
        {"a larger map's", std::string(size_t(kSide + 1) * (kSide + 1), '\xff')},
        {"empty", ""},
        {"not a mask", oddByte},
    };
    writeHeights("bad.raw");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::writeFile("bad.mask", c.contents);
        Loaded loaded = load("bad.raw");
        EXPECT_TRUE(loaded.map.dataMask.empty());
        EXPECT_EQ(errorLines(loaded.lines), 1);
        EXPECT_TRUE(test::hasLine(loaded.lines, "ERROR: Data mask bad.mask: holds " +
                                                    std::to_string(c.contents.size()) +
                                                    " bytes, not what a map of this size needs; the map is drawn "
                                                    "without one") ||
                    test::hasLine(loaded.lines, "ERROR: Data mask bad.mask: holds a byte other than 0 and 255; not "
                                                "a mask of ours; the map is drawn without one"));
        // The heights are read all the same.
        EXPECT_EQ(loaded.map.heights[0], 0x0404);
    }

    // A folder of that name is no mask either.
    std::remove("bad.mask");
    ASSERT_EQ(mkdir("bad.mask", 0755), 0);
    Loaded loaded = load("bad.raw");
    EXPECT_TRUE(loaded.map.dataMask.empty());
    EXPECT_EQ(errorLines(loaded.lines), 1);
    EXPECT_TRUE(test::hasLine(loaded.lines,
                              "ERROR: Data mask bad.mask: is not a regular file; the map is drawn without one"));
}

// The memory check counts a mask beside the heightmap: the mask held with
// the map and the driver's copy of it as a texture, a byte a sample each.
TEST(DataMask, TheMemoryCheckCountsTheMaskAndItsTexture) {
    test::ScopedWorkDir dir("data-mask-memory");
    writeHeights("coast.raw");
    test::writeFile("coast.mask", bytesOf(diagonalMask()));
    writeHeights("plain.raw");
    RawFileSource masked("coast.raw"), plain("plain.raw");
    ASSERT_TRUE(masked.Open());
    ASSERT_TRUE(plain.Open());
    EXPECT_EQ(masked.SideBytes().of(kSize), 2.0 * kSide * kSide);
    EXPECT_EQ(masked.SideBytes().of(2 * kSize), 2.0 * (2 * kSize + 1) * (2 * kSize + 1)) << "a larger map of it";
    EXPECT_EQ(plain.SideBytes().of(kSize), 0);
}

// A map that would fit without its mask's bytes is refused with them, before
// the current map goes; the same heights without the mask load.
TEST(DataMask, AMapWhoseMaskWouldNotFitIsRefusedBeforeTheCurrentMapGoes) {
    VELN_REQUIRE_GL();
    test::ScopedWorkDir dir("data-mask-room");
    constexpr int Size = 256, Patch = 16, Side = Size + 1;
    test::writeFile("land.raw", std::string(size_t(Side) * Side * 2, '\x04'));
    test::writeFile("land.mask", std::string(size_t(Side) * Side, '\xff'));
    test::writeFile("bare.raw", std::string(size_t(Side) * Side * 2, '\x04'));
    AppState.terrainSettings.useBufferObjects = 0;
    AppState.terrainSettings.chunkSize = 512;
    Terrain terrain(AppState.camera, AppState.terrainSettings);
    const double without = terrainBytesNeeded(Size, Patch, 512, true, true) + buildScratchBytes(Patch, buildThreads());
    // Room for the map and half of what its mask takes.
    test::writeFile("meminfo", "MemAvailable: " + std::to_string(long((without + double(Side) * Side) / 1024)) +
                                   " kB\n");
    test::writeFile("cgroup", "");
    MemoryFiles saved = memoryFiles();
    memoryFiles().meminfo = dir.path() / "meminfo";
    memoryFiles().ownCgroups = dir.path() / "cgroup";
    test::markLog();
    terrain.LoadHeightmap("land.raw", Size, Patch);
    EXPECT_FALSE(terrain.HasMap());
    EXPECT_TRUE(test::hasLine(test::linesSinceMark(), "ERROR: Not enough memory for map size 256 with patch size 16!"));
    terrain.LoadHeightmap("bare.raw", Size, Patch);
    EXPECT_TRUE(terrain.HasMap()) << "the map without a mask fits";
    memoryFiles() = saved;
}
