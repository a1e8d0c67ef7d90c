#pragma once
// Where a map's heights come from. The terrain loads every map the same way
// (Terrain::Load): the source is opened while the old map still stands, the
// old map goes, the source fills the new map's samples, the terrain builds,
// and the built map takes what else the source knows of it (its
// georeference). A new kind of map (tiled, streamed from disk) is one more
// class here; the load itself is written once. GL-free.
#include <string>

#include "base/RegularFile.h"
#include "terrain/LoadedMap.h"

class HeightSource {
public:
    virtual ~HeightSource() = default;
    // Before the current map is let go of: false, with its "ERROR: " line
    // logged, when there is nothing to read (the current map then stays).
    virtual bool Open() = 0;
    // Fills map.heights (map.size set, the samples allocated) and logs what
    // it does.
    virtual void Read(LoadedMap& map) = 0;
    // Once the map is built from the samples: what else belongs to it.
    virtual void Describe(LoadedMap&) {}
};

// A heightmap file of 2-byte little-endian samples (terloadmap), with the
// georeference of the VRT beside it (NAME.vrt for NAME.raw), the data
// mask (NAME.mask) and the water (NAME.water) when there are.
class RawFileSource final : public HeightSource {
public:
    explicit RawFileSource(std::string typedName) : typed_(std::move(typedName)) {}
    bool Open() override;
    void Read(LoadedMap& map) override;
    void Describe(LoadedMap& map) override;

private:
    void ReadDataMask(LoadedMap& map);
    void ReadWater(LoadedMap& map);

    std::string typed_;
    std::string path_;
    FileHandle file_;
};

// The random generator of tercreatemap, seeded from the terrain's seed
// source (setTerrainSeedSource).
class RandomSource final : public HeightSource {
public:
    bool Open() override;
    void Read(LoadedMap& map) override;
};

// Seed source of the random map generator; tests set it to get a known map.
// Returns the seed to use for the next generated map.
using TerrainSeedSource = unsigned (*)();
void setTerrainSeedSource(TerrainSeedSource source);
