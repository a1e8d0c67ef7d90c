#include "Dxt.h"

#include <algorithm>
#include <cstring>  // stb_dxt uses memcpy without including it

#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>

namespace assetgen {

std::vector<uint8_t> compressDxt(const Image& rgba, DxtFormat format) {
    const int bw = (rgba.width + 3) / 4, bh = (rgba.height + 3) / 4, bytes = dxtBlockBytes(format);
    std::vector<uint8_t> out(size_t(bw) * bh * bytes);
    uint8_t block[64];
    for (int by = 0; by < bh; ++by) {
        for (int bx = 0; bx < bw; ++bx) {
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) {
                    int sx = std::min(rgba.width - 1, bx * 4 + x), sy = std::min(rgba.height - 1, by * 4 + y);
                    std::copy_n(rgba.at(sx, sy), 4, block + (y * 4 + x) * 4);
                }
            stb_compress_dxt_block(&out[(size_t(by) * bw + bx) * bytes], block, format == DxtFormat::DXT5 ? 1 : 0,
                                   STB_DXT_HIGHQUAL);
        }
    }
    return out;
}

namespace {

void expand565(uint16_t c, int out[3]) {
    out[0] = ((c >> 11) & 31) * 255 / 31;
    out[1] = ((c >> 5) & 63) * 255 / 63;
    out[2] = (c & 31) * 255 / 31;
}

void decodeColourBlock(const uint8_t* b, bool forceFourColour, uint8_t px[16][4]) {
    uint16_t c0 = uint16_t(b[0] | (b[1] << 8)), c1 = uint16_t(b[2] | (b[3] << 8));
    int p[4][4];
    expand565(c0, p[0]);
    expand565(c1, p[1]);
    p[0][3] = p[1][3] = 255;
    bool four = forceFourColour || c0 > c1;
    for (int k = 0; k < 3; ++k) {
        if (four) {
            p[2][k] = (2 * p[0][k] + p[1][k]) / 3;
            p[3][k] = (p[0][k] + 2 * p[1][k]) / 3;
        } else {
            p[2][k] = (p[0][k] + p[1][k]) / 2;
            p[3][k] = 0;
        }
    }
    p[2][3] = 255;
    p[3][3] = four ? 255 : 0;
    uint32_t bits = uint32_t(b[4]) | (uint32_t(b[5]) << 8) | (uint32_t(b[6]) << 16) | (uint32_t(b[7]) << 24);
    for (int i = 0; i < 16; ++i) {
        int idx = (bits >> (2 * i)) & 3;
        for (int k = 0; k < 4; ++k) px[i][k] = uint8_t(p[idx][k]);
    }
}

void decodeAlphaBlock(const uint8_t* b, uint8_t px[16][4]) {
    int a[8];
    a[0] = b[0];
    a[1] = b[1];
    if (a[0] > a[1]) {
        for (int i = 1; i < 7; ++i) a[i + 1] = ((7 - i) * a[0] + i * a[1]) / 7;
    } else {
        for (int i = 1; i < 5; ++i) a[i + 1] = ((5 - i) * a[0] + i * a[1]) / 5;
        a[6] = 0;
        a[7] = 255;
    }
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) bits |= uint64_t(b[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i) px[i][3] = uint8_t(a[(bits >> (3 * i)) & 7]);
}

}  // namespace

Image decompressDxt(const uint8_t* data, int w, int h, DxtFormat format) {
    Image img(w, h, 4);
    const int bw = (w + 3) / 4, bh = (h + 3) / 4, bytes = dxtBlockBytes(format);
    uint8_t px[16][4];
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx) {
            const uint8_t* b = data + (size_t(by) * bw + bx) * bytes;
            if (format == DxtFormat::DXT5) {
                decodeColourBlock(b + 8, true, px);
                decodeAlphaBlock(b, px);
            } else {
                decodeColourBlock(b, false, px);
            }
            for (int i = 0; i < 16; ++i) {
                int x = bx * 4 + i % 4, y = by * 4 + i / 4;
                if (x < w && y < h) std::copy_n(px[i], 4, img.at(x, y));
            }
        }
    return img;
}

std::vector<Image> mipChain(const Image& level0) {
    std::vector<Image> chain{level0};
    while (chain.back().width > 1 || chain.back().height > 1) chain.push_back(downsample(chain.back()));
    return chain;
}

}  // namespace assetgen
