#pragma once
// Writes the complete set of binary data files the viewer reads.
#include <cstdint>
#include <ostream>
#include <string>

namespace assetgen {

constexpr uint32_t kDefaultSeed = 20240521u;

struct Options {
    std::string outDir = ".";
    uint32_t seed = kDefaultSeed;
    bool large = false;         // also the 4096 heightmap (33 MB)
    std::string contactSheet;   // PNG path, empty for none
    std::string fontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
};

// Progress lines go to `log`, problems to `err`; false when any file failed.
bool generateAll(const Options& options, std::ostream& log, std::ostream& err);

}  // namespace assetgen
