/*
 * Converts between RGBA images and DXT block data, and builds the mip chains that go with it.
 * Compression cuts the image into 4 x 4 blocks for stb_dxt, while decoding is left to the decoder
 * in base.
 */
#include "Dxt.h"

#include "base/Dxt.h"

#include <algorithm>
#include <cstring>  // stb_dxt uses memcpy without including it

#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>

namespace assetgen {

std::vector<uint8_t> compressDxt(const Image& rgba, DxtFormat format) {
    // Rounds up to whole blocks: width 5 gives (5 + 3) / 4 = 2, and the second block reads columns
    // 4, 4, 4, 4.
    const int bw = (rgba.width + 3) / 4, bh = (rgba.height + 3) / 4, bytes = dxtBlockBytes(format);
    std::vector<uint8_t> out(size_t(bw) * bh * bytes);
    uint8_t block[64];
    for (int by = 0; by < bh; ++by) {
        for (int bx = 0; bx < bw; ++bx) {
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) {
                    int sx = std::min(rgba.width - 1, bx * 4 + x), sy = std::min(rgba.height - 1, by * 4 + y);
                    // Copies four bytes per pixel, so the image must have four channels.
                    std::copy_n(rgba.at(sx, sy), 4, block + (y * 4 + x) * 4);
                }
            stb_compress_dxt_block(&out[(size_t(by) * bw + bx) * bytes], block, format == DxtFormat::DXT5 ? 1 : 0,
                                   STB_DXT_HIGHQUAL);
        }
    }
    return out;
}

Image decompressDxt(const uint8_t* data, int w, int h, DxtFormat format) {
    Image img(w, h, 4);
    decodeDxt(data, w, h, format == DxtFormat::DXT5 ? DxtKind::Dxt5 : DxtKind::Dxt1, img.pixels.data());
    return img;
}

// A 256 x 256 image yields nine levels, 256 down to 1.
std::vector<Image> mipChain(const Image& level0) {
    std::vector<Image> chain{level0};
    while (chain.back().width > 1 || chain.back().height > 1) chain.push_back(downsample(chain.back()));
    return chain;
}

}  // namespace assetgen
