// The two height sources the console loads maps from.
#include "terrain/HeightSource.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/FileLookup.h"
#include "base/Log.h"
#include "base/MapSideFiles.h"
#include "base/Timer.h"
#include "terrain/BuildProgress.h"
#include "terrain/Heightmap.h"
#include "terrain/HeightmapFile.h"

bool RawFileSource::Open() {
    if (!resolveTypedFileName(typed_, path_)) {
        Log::Print(ambiguousNameMessage(typed_));
        return false;
    }
    file_ = openRegularFile(path_.c_str());
    if (!file_) {
        Log::Print("ERROR: Could not load heightmap " + typed_ + "!\n");
        return false;
    }
    return true;
}

void RawFileSource::Read(LoadedMap& map) {
    map.name = typed_;
    map.path = path_;
    Log::Print("Loading Terrain " + typed_ + "...\n");
    reportBuildStep(BuildStep::Heights);
    const size_t wanted = map.sampleCount();
    const size_t got = readHeightmapSamples(file_.get(), map.heights, wanted);
    file_.reset();
    if (got < wanted) {
        std::fill(map.heights + got, map.heights + wanted, uint16_t{0});
        Log::Print("ERROR: Heightmap " + typed_ + " is too short, missing samples set to 0!\n");
    }
    if constexpr (std::endian::native == std::endian::big) {
        for (size_t i = 0; i < got; ++i)
            map.heights[i] = static_cast<uint16_t>((map.heights[i] >> 8) | (map.heights[i] << 8));
    }
    ReadDataMask(map);
    ReadWater(map);
}

SideFileBytes RawFileSource::SideBytes() const {
    SideFileBytes bytes;
    // The mask and the copy of it the ground is drawn with.
    if (findFileIgnoringCase(MapSideFiles::besideHeightmap(path_, ".mask")).result != FileLookup::Missing)
        bytes.perSample += 2;
    // The ids and the file read whole before they are taken from it; the
    // shore's triangles: up to four of 60 bytes a cell, some ten cells a row
    // on a ragged coast.
    if (findFileIgnoringCase(MapSideFiles::besideHeightmap(path_, ".water")).result != FileLookup::Missing) {
        bytes.perSample += 4;
        bytes.perRow += 10 * 4 * 60;
    }
    return bytes;
}

void RawFileSource::ReadDataMask(LoadedMap& map) {
    // Read with the heights, not after the build: the terrain draws the map
    // with it. Looked up as the VRT is; a mask that is not right for this
    // map is worse than none (it would hide data), so the map goes without.
    map.dataMask.clear();
    FoundFile mask = findFileIgnoringCase(MapSideFiles::besideHeightmap(path_, ".mask"));
    if (mask.result == FileLookup::Missing) return;
    if (mask.result == FileLookup::Ambiguous) {
        Log::Print(ambiguousNameMessage(mask.path));
        return;
    }
    std::string error;
    bool read = false;
    try {
        read = MapSideFiles::readMask(mask.path, map.side(), map.dataMask, error);
    } catch (const std::bad_alloc&) {
        error = mask.path + ": no memory left to hold it";
    }
    if (!read) {
        map.dataMask.clear();
        map.dataMask.shrink_to_fit();
        Log::Print("ERROR: Data mask " + error + "; the map is drawn without one\n");
        return;
    }
    Log::Print("Data mask " + mask.path + " loaded\n");
}

void RawFileSource::ReadWater(LoadedMap& map) {
    // Without the file the map keeps the one plane everywhere; a file that
    // is not this map's would put water on land, so the map goes without
    // water rather than with that.
    map.water = WaterLevels{};
    FoundFile found = findFileIgnoringCase(MapSideFiles::besideHeightmap(path_, ".water"));
    if (found.result == FileLookup::Missing) return;
    if (found.result == FileLookup::Ambiguous) {
        Log::Print(ambiguousNameMessage(found.path));
        return;
    }
    std::string error;
    std::vector<MapSideFiles::WaterBodyRecord> records;
    WaterLevels water;
    bool read = false;
    try {
        read = MapSideFiles::readWater(found.path, map.side(), records, water.ids, error);
        if (read) {
            water.bodies.reserve(records.size());
            for (const MapSideFiles::WaterBodyRecord& r : records)
                water.bodies.push_back({r.kind, r.metres, r.sample, r.samples});
        }
    } catch (const std::bad_alloc&) {
        error = found.path + ": no memory left to hold it";
        read = false;
    }
    if (!read) {
        Log::Print("ERROR: Water " + error + "; the map is drawn without water\n");
        map.water = WaterLevels{};
        map.water.fromFile = true;
        return;
    }
    water.fromFile = true;
    map.water = std::move(water);
    Log::Print("Water " + found.path + " loaded: " + std::to_string(map.water.bodies.size()) +
               (map.water.bodies.size() == 1 ? " body\n" : " bodies\n"));
}

void RawFileSource::Describe(LoadedMap& map) {
    // A missing VRT means world units only; a broken one gets an "ERROR: "
    // line naming it; one without coordinates gives heights in metres only,
    // or nothing, and says so.
    FoundFile vrt = findFileIgnoringCase(georeferenceFileFor(path_));
    if (vrt.result == FileLookup::Missing) return;
    if (vrt.result == FileLookup::Ambiguous) {
        Log::Print(ambiguousNameMessage(vrt.path));
        return;
    }
    std::string error;
    Georeference geo = loadGeoreference(vrt.path, map.size, error);
    if (!geo.valid) {
        if (error.empty())
            Log::Print("Georeference " + vrt.path + " has no coordinates and no height unit: world units only\n");
        else
            Log::Print(error);
        return;
    }
    if (!geo.coloursProblem.empty())
        Log::Print("ERROR: Colour record of " + vrt.path + " not used for the legend: " + geo.coloursProblem + "\n");
    if (geo.placed)
        Log::Print("Georeference " + vrt.path + " loaded\n");
    else
        Log::Print("Georeference " + vrt.path + " loaded: heights in metres, no coordinates\n");
    map.georeference = std::move(geo);
}

namespace {
TerrainSeedSource seedSource = nullptr;

unsigned nextSeed() {
    if (seedSource) return seedSource();
    return static_cast<unsigned>(readTicks() & 0xffffffffu);
}

#ifdef __GLIBC__
// glibc's rand() is random() behind a lock. The same generator on a state of
// our own, seeded alike, yields the very same numbers at a quarter of the
// cost, which is most of the time a large map takes to generate.
char generatorState[128];
random_data generatorData;

int generatorNext() {
    int32_t value;
    random_r(&generatorData, &value);
    return toRandomRange(value);
}
#endif

// Seeds the standard generator and returns the source of its numbers.
int (*seedGenerator(unsigned seed))() {
    std::srand(seed);
#ifdef __GLIBC__
    generatorData = random_data{};
    if (initstate_r(seed, generatorState, sizeof generatorState, &generatorData) == 0) return generatorNext;
#endif
    return standardRandom;
}
}  // namespace

void setTerrainSeedSource(TerrainSeedSource source) { seedSource = source; }

bool RandomSource::Open() {
    Log::Print("Creating Terrain...\n");
    return true;
}

void RandomSource::Read(LoadedMap& map) {
    reportBuildStep(BuildStep::Heights);
    int (*random)() = seedGenerator(nextSeed());
    std::memset(map.heights, 0, map.sampleCount() * sizeof(uint16_t));
    diamondSquare(map.heights, map.size, random);
}
