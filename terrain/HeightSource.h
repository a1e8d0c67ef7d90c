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

// The memory a map's side files take while it is loaded and built: so many
// bytes a sample (the mask, its drawn copy, the water's ids and the file
// read whole), and so many a row of samples (the water's shore triangles,
// a few cells a row on any coast).
struct SideFileBytes {
    double perSample = 0, perRow = 0;
    double of(int mapSize) const { return perSample * (mapSize + 1.0) * (mapSize + 1.0) + perRow * (mapSize + 1.0); }
};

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
    // After Open: what the map's side files (its data mask, its water) will
    // hold beside its samples and build, for the memory check (none by
    // default). llvmpipe keeps the mask's texture in this process: counted.
    virtual SideFileBytes SideBytes() const { return {}; }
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
    SideFileBytes SideBytes() const override;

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
