#pragma once
// The side files veln-import writes beside a heightmap NAME.raw, and their
// readers, for the importer, the viewer and any tool (docs/import.md, "Data,
// water and lakes"):
// - NAME.mask: (N + 1)^2 bytes in the heightmap's order, 255 where a sample
//   is data, 0 where it is not (beyond the raster, nodata sea);
// - NAME.water: "VELNWATR", version 1, W = N + 1, the body count B, 0 (four
//   little-endian uint32); B records of the level in metres (float64), the
//   level in heightmap samples (float64), the kind (uint32) and the samples
//   it covers (uint32); then W^2 little-endian uint16 body ids (0: no water).
// The readers take nothing but a regular file of exactly the length its
// header and the map size give, checked before anything is sized by it.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace MapSideFiles {

constexpr char WaterMagic[8] = {'V', 'E', 'L', 'N', 'W', 'A', 'T', 'R'};
constexpr uint32_t WaterVersion = 1;
constexpr size_t WaterHeaderBytes = 24, WaterBodyBytes = 24;
constexpr uint32_t MostWaterBodies = 65535;  // ids are 16-bit

enum class WaterKind : uint32_t { Sea = 0, Lake = 1, Given = 2 };

struct WaterBodyRecord {
    WaterKind kind = WaterKind::Sea;
    double metres = 0, sample = 0;
    uint32_t samples = 0;
};

// NAME.ext beside the heightmap: same folder, same stem ("maps/x.raw",
// ".mask" -> "maps/x.mask").
std::string besideHeightmap(const std::string& heightmapPath, const char* extension);

// False with "PATH: cause" in `error` for anything that is not such a file
// for a map of `side` samples a row.
bool readMask(const std::string& path, int side, std::vector<uint8_t>& mask, std::string& error);
bool readWater(const std::string& path, int side, std::vector<WaterBodyRecord>& bodies, std::vector<uint16_t>& ids,
               std::string& error);

// The header and body records of NAME.water, in the bytes the readers take.
std::string waterHead(int side, const std::vector<WaterBodyRecord>& bodies);

}  // namespace MapSideFiles
