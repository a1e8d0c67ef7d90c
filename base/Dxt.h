#pragma once
// S3TC blocks (DXT1, DXT3, DXT5) decoded to 8-bit RGBA texels exactly as
// Mesa's llvmpipe decodes them when it samples a compressed texture: ends
// widened by repeating their high bits, in-between values stepped from the
// first end by an 8-bit weight (255 = all the way) and rounded down, the
// DXT1 midway colour rounded up. Decoded on loading, such a texture looks the
// same as the compressed one. No GL call, so that tests can check every block
// mode; all in this header, so that the asset generator shows its textures
// decoded the same way without linking the viewer.
#include <algorithm>
#include <cstddef>
#include <cstdint>

enum class DxtKind { Dxt1, Dxt3, Dxt5 };

namespace dxtdetail {

// From a toward b by weight / 256, rounded down (toward minus infinity).
inline int step(int a, int b, int weight) { return a + (((b - a) * weight) >> 8); }

// 5- or 6-bit end colour to 8 bits: 0 stays 0, the largest value becomes 255.
inline int widen5(int v) { return (v << 3) | (v >> 2); }
inline int widen6(int v) { return (v << 2) | (v >> 4); }

inline void endColour(uint16_t c, int out[4]) {
    out[0] = widen5((c >> 11) & 31);
    out[1] = widen6((c >> 5) & 63);
    out[2] = widen5(c & 31);
    out[3] = 255;
}

// DXT3 and DXT5 colour blocks always use four colours; DXT1 switches to
// three and a transparent black when the first end is not above the second.
inline void decodeColours(const uint8_t* b, bool dxt1, uint8_t px[16][4]) {
    const uint16_t c0 = uint16_t(b[0] | (b[1] << 8)), c1 = uint16_t(b[2] | (b[3] << 8));
    int palette[4][4];
    endColour(c0, palette[0]);
    endColour(c1, palette[1]);
    const bool four = !dxt1 || c0 > c1;
    for (int k = 0; k < 3; ++k) {
        palette[2][k] = four ? step(palette[0][k], palette[1][k], 85) : (palette[0][k] + palette[1][k] + 1) / 2;
        palette[3][k] = four ? step(palette[0][k], palette[1][k], 170) : 0;
    }
    palette[2][3] = 255;
    palette[3][3] = four ? 255 : 0;
    const uint32_t bits = uint32_t(b[4]) | (uint32_t(b[5]) << 8) | (uint32_t(b[6]) << 16) | (uint32_t(b[7]) << 24);
    for (int i = 0; i < 16; ++i) {
        const int* colour = palette[(bits >> (2 * i)) & 3];
        for (int k = 0; k < 4; ++k) px[i][k] = uint8_t(colour[k]);
    }
}

// DXT3: sixteen 4-bit alphas, widened by repeating the nibble.
inline void decodeExplicitAlpha(const uint8_t* b, uint8_t px[16][4]) {
    for (int i = 0; i < 16; ++i) {
        const int nibble = (b[i / 2] >> (4 * (i % 2))) & 15;
        px[i][3] = uint8_t(nibble * 17);
    }
}

// DXT5: two end alphas and 3-bit codes; eight steps when the first end is
// above the second, otherwise six plus fully transparent and fully opaque.
inline void decodeInterpolatedAlpha(const uint8_t* b, uint8_t px[16][4]) {
    int alpha[8] = {b[0], b[1]};
    if (alpha[0] > alpha[1]) {
        for (int i = 1; i < 7; ++i) alpha[i + 1] = step(alpha[0], alpha[1], i * 255 / 7);
    } else {
        for (int i = 1; i < 5; ++i) alpha[i + 1] = step(alpha[0], alpha[1], i * 255 / 5);
        alpha[6] = 0;
        alpha[7] = 255;
    }
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) bits |= uint64_t(b[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i) px[i][3] = uint8_t(alpha[(bits >> (3 * i)) & 7]);
}

inline int blockBytes(DxtKind kind) { return kind == DxtKind::Dxt1 ? 8 : 16; }

}  // namespace dxtdetail

// Bytes of one width x height level: 8 (DXT1) or 16 bytes per 4 x 4 block,
// partial blocks at the right and bottom edges counted whole.
inline size_t dxtLevelBytes(int width, int height, DxtKind kind) {
    return size_t((width + 3) / 4) * size_t((height + 3) / 4) * size_t(dxtdetail::blockBytes(kind));
}

// Decodes one level of dxtLevelBytes bytes into width x height RGBA texels,
// rows in the order of the blocks. DXT1 is read as GL's RGBA variant: a
// block whose first colour is not above its second has a transparent black.
inline void decodeDxt(const uint8_t* blocks, int width, int height, DxtKind kind, uint8_t* rgba) {
    const int across = (width + 3) / 4, down = (height + 3) / 4;
    uint8_t px[16][4];
    for (int by = 0; by < down; ++by) {
        for (int bx = 0; bx < across; ++bx) {
            const size_t block = size_t(by) * size_t(across) + size_t(bx);
            const uint8_t* b = blocks + block * size_t(dxtdetail::blockBytes(kind));
            if (kind == DxtKind::Dxt1) {
                dxtdetail::decodeColours(b, true, px);
            } else {
                dxtdetail::decodeColours(b + 8, false, px);
                if (kind == DxtKind::Dxt3)
                    dxtdetail::decodeExplicitAlpha(b, px);
                else
                    dxtdetail::decodeInterpolatedAlpha(b, px);
            }
            // Levels below 4 x 4 keep only the block's top-left texels.
            const int rows = std::min(4, height - by * 4), columns = std::min(4, width - bx * 4);
            for (int y = 0; y < rows; ++y)
                std::copy_n(px[y * 4], 4 * columns,
                            rgba + ((size_t(by) * 4 + size_t(y)) * size_t(width) + size_t(bx) * 4) * 4);
        }
    }
}
