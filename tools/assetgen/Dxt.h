#pragma once
// S3TC block compression (through stb_dxt) and decoding, plus mip chains.
#include <cstdint>
#include <vector>

#include "Image.h"

namespace assetgen {

enum class DxtFormat { DXT1, DXT5 };

inline int dxtBlockBytes(DxtFormat f) { return f == DxtFormat::DXT1 ? 8 : 16; }
inline size_t dxtLevelBytes(int w, int h, DxtFormat f) {
    return size_t((w + 3) / 4) * size_t((h + 3) / 4) * dxtBlockBytes(f);
}

// Compresses an RGBA image; edge blocks of sizes not divisible by four repeat
// their last row and column.
std::vector<uint8_t> compressDxt(const Image& rgba, DxtFormat format);
// Decodes compressed data of a w x h level back to RGBA.
Image decompressDxt(const uint8_t* data, int w, int h, DxtFormat format);

// Level 0 followed by box-filtered halvings down to 1 x 1.
std::vector<Image> mipChain(const Image& level0);

}  // namespace assetgen
