#pragma once
// Small image and font files written by the render tests themselves.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "render/Font.h"
#include "render/FontGlyph.h"

namespace fixture {

inline void put16(std::string& out, unsigned v) {
    out += char(v & 0xff);
    out += char((v >> 8) & 0xff);
}

inline void put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; i++) out += char((v >> (8 * i)) & 0xff);
}

// Uncompressed TGA header followed by `pixels` as stored in the file.
inline std::string tga(unsigned width, unsigned height, unsigned bits, const std::string& pixels) {
    std::string out(12, '\0');
    out[2] = 2;  // uncompressed true colour
    put16(out, width);
    put16(out, height);
    out += char(bits);
    out += char(0);
    return out + pixels;
}

constexpr uint32_t fourCC(const char* s) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

// DDS header (magic and 124-byte description) followed by `payload`.
inline std::string dds(unsigned width, unsigned height, unsigned mipCount, uint32_t format, uint32_t caps2,
                       uint32_t linearSize, const std::string& payload) {
    std::string out(128, '\0');
    std::memcpy(out.data(), "DDS ", 4);
    auto set = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++) out[at + i] = char((v >> (8 * i)) & 0xff);
    };
    set(4, 124);
    set(12, height);
    set(16, width);
    set(20, linearSize);
    set(28, mipCount);
    set(76, 32);
    set(84, format);
    set(112, caps2);
    return out + payload;
}

// One DXT1 block whose sixteen texels all have the RGB565 colour `c565`.
inline std::string dxt1Block(uint16_t c565) {
    std::string out;
    put16(out, c565);
    put16(out, c565);
    put32(out, 0);
    return out;
}

inline std::string repeat(const std::string& unit, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; i++) out += unit;
    return out;
}

// A .glf file: header, glyph records, then `image` (texW x texH x 2 bytes
// when complete; tests pass less to cut it short).
inline std::string glf(int32_t texW, int32_t texH, int32_t first, int32_t last, const std::vector<FontGlyph>& glyphs,
                       const std::string& image) {
    std::string out;
    put32(out, 0);
    put32(out, uint32_t(texW));
    put32(out, uint32_t(texH));
    put32(out, uint32_t(first));
    put32(out, uint32_t(last));
    put32(out, 0);
    out.append(reinterpret_cast<const char*>(glyphs.data()), glyphs.size() * sizeof(FontGlyph));
    return out + image;
}

// Characters 32..126, every glyph a solid opaque white block 8 wide and 16
// high on a 16 x 16 white atlas: text draws as filled rectangles.
inline std::string solidFont() {
    std::vector<FontGlyph> glyphs(95, FontGlyph{8, 16, 0.25f, 0.25f, 0.75f, 0.75f});
    return glf(16, 16, 32, 126, glyphs, std::string(16 * 16 * 2, char(0xff)));
}

}  // namespace fixture
