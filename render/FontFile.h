#pragma once
// Reading and checking .glf font files without any GL call.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "render/FontGlyph.h"

struct GlfFont {
    int32_t textureWidth = 0;
    int32_t textureHeight = 0;
    int32_t firstChar = 0;
    int32_t lastChar = -1;
    std::vector<FontGlyph> glyphs;
    // textureWidth x textureHeight texels, luminance then alpha.
    std::vector<unsigned char> image;
};

enum class GlfResult { Ok, ShortHeader, BadRange, ShortGlyphs, BadFirstGlyph, BadTextureSize, ShortImage };

// Largest glyph table and texture side a font file may announce.
constexpr int64_t glfMaxGlyphs = 65536;
constexpr int32_t glfMaxTextureSide = 8192;

// Reads the whole file into `font`; on any failure `font` must be discarded.
GlfResult readGlf(FILE* file, GlfFont& font);
const char* glfResultText(GlfResult result);
