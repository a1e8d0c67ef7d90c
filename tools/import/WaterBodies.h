#pragma once
// Which samples of an imported map are data, and where its water lies: the
// sea and the lakes the data itself shows. Written beside the heightmap as
// NAME.mask (which samples are data) and NAME.water (a body id per sample
// and each body's level); docs/import.md describes both files.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "base/MapSideFiles.h"

namespace vimport {

// Visits the 4-connected component of `start` among samples `inSet` accepts,
// calling `each` with every sample index once; `seen` gets `mark` for them.
// Breadth first, so that the queue holds about one front of the flood, not
// the whole of a large component.
using Queue = std::deque<uint32_t>;
template <typename InSet, typename Each>
void component(size_t start, int side, std::vector<uint8_t>& seen, Queue& todo, InSet inSet, Each each,
               uint8_t mark = 1) {
    todo.clear();
    seen[start] = mark;
    todo.push_back(uint32_t(start));
    while (!todo.empty()) {
        const size_t i = todo.front();
        todo.pop_front();
        each(i);
        const int x = int(i % size_t(side)), z = int(i / size_t(side));
        const int nx[4] = {x - 1, x + 1, x, x}, nz[4] = {z, z, z - 1, z + 1};
        for (int k = 0; k < 4; ++k) {
            if (nx[k] < 0 || nz[k] < 0 || nx[k] >= side || nz[k] >= side) continue;
            const size_t j = size_t(nz[k]) * size_t(side) + size_t(nx[k]);
            if (seen[j] != mark && inSet(j)) {
                seen[j] = mark;
                todo.push_back(uint32_t(j));
            }
        }
    }
}

// What each sample of the square map is.
enum class SampleKind : uint8_t {
    Measured = 0,  // a height read from the raster
    Filled = 1,    // a void filled from the heights around it
    SeaVoid = 2,   // nodata that is sea: no height, water at 0 m
    Outside = 3,   // beyond the raster (the square map's apron)
};

// Ground at or below this height borders a void for the void to count as
// sea: SRTM puts a beach's samples at 0 to a few metres, but a cliff coast
// meets its nodata sea at tens of metres along its whole length; voids at
// altitude lie in steep mountains far above it (those on the edges of
// N43E007 border ground at 337 to 965 m, the Pyrenees' at 2000 m).
constexpr double kShoreMetres = 100;
// The share of a void's bordering ground that must lie that low: a nodata
// sea meets the coast along most of its border, a void at altitude nowhere.
constexpr double kShoreShare = 0.1;

// 1 for each void sample (`valid` 0, not `outside`) that is sea: its void,
// through other voids, reaches the map's border or the part outside the
// data, and at least kShoreShare of the measured samples bordering it lie at
// or below kShoreMetres. `metres` holds the measured heights (where `valid`).
std::vector<uint8_t> seaVoids(const std::vector<uint8_t>& valid, const std::vector<uint8_t>& outside,
                              const std::vector<float>& metres, int side);

// The least lake: SRTM's finished data flattened every lake at least 600 m
// long and 183 m wide to one height, so a flat of less than 600 x 183 m is
// no lake it made.
constexpr double kLeastLakeSquareMetres = 600.0 * 183.0;
// A lake holds at least one sample whose eight neighbours all lie on it
// (no line of equal samples), and at least this many samples.
constexpr size_t kLeastLakeSamples = 9;
// Heights within this of each other are one flat (SRTM's lakes are
// integers; averaging keeps a flat exactly flat inside).
constexpr double kFlatMetres = 0.01;
// Water lies in a hollow: of the ground bordering a lake at most this share
// may lie below its level (its outlet), and no more samples of it than half
// the flat's mean width (area over perimeter): an outlet is narrower than
// its lake, while a flat valley floor or terrace is left downhill across
// its whole width.
constexpr double kMostOutletShare = 0.1;

using WaterKind = MapSideFiles::WaterKind;

struct WaterBody {
    WaterKind kind = WaterKind::Sea;
    double metres = 0;   // the level, metres above sea level
    size_t samples = 0;  // samples of the map it covers
};

struct WaterMap {
    // Per sample: 0 for no water, else 1 + the index of its body.
    std::vector<uint16_t> body;
    std::vector<WaterBody> bodies;  // the sea first (when there is one), then the lakes, largest first
    size_t lakes() const;
};

// The water of a map: the sea (sea voids, and ground at or below 0 m joined
// through such ground to a sea void or to the raster's edge, the map's
// border or the part outside the data) when `seaLevelKnown`, and the lakes:
// flats of measured samples above 0 m, at least the least lake in area,
// lying in a hollow (see above). `metresAcross` is the ground spacing of the
// samples, 0 when unknown (then lakes are not looked for).
// The heights of an interpolated map's pixels (more samples than pixels):
// the pixel under each sample, so that a flat lake keeps its extent and its
// exact level, which interpolation rounds off at the shore. Empty for a
// map averaged from its pixels (averaging keeps a flat exactly flat inside).
struct FlatHeights {
    std::vector<float> pixels;  // metres, `width` a row
    int width = 0;
    std::vector<int> colOf, rowOf;  // the pixel column of sample column x, row of sample row z
    bool empty() const { return pixels.empty(); }
    float at(size_t i, int side) const {
        return pixels[size_t(rowOf[i / size_t(side)]) * size_t(width) + size_t(colOf[i % size_t(side)])];
    }
};

// `flats` (when not empty) holds the heights the flats are looked for in.
WaterMap findWater(const std::vector<float>& metres, const std::vector<SampleKind>& kind, int side,
                   double metresAcross, bool seaLevelKnown, const FlatHeights& flats = {});

// NAME.mask: one byte a sample, in the heightmap's order, 255 for data
// (measured or filled), 0 for none. False when the file takes fewer bytes.
bool writeMaskBytes(std::FILE* file, const std::vector<SampleKind>& kind);

// NAME.water (see docs/import.md): `sampleOf` turns a level in metres into
// the heightmap's sample units.
bool writeWaterBytes(std::FILE* file, const WaterMap& water, int side, double (*sampleOf)(const void*, double),
                     const void* context);

// The files' readers (base/MapSideFiles.h), for the tests and any tool.
bool readMaskFile(const std::string& path, int side, std::vector<uint8_t>& mask, std::string& error);
using WaterFileBody = MapSideFiles::WaterBodyRecord;
bool readWaterFile(const std::string& path, int side, std::vector<WaterFileBody>& bodies, std::vector<uint16_t>& ids,
                   std::string& error);

}  // namespace vimport
