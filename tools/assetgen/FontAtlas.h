#pragma once
// Bitmap fonts in the viewer's .glf layout: a luminance-alpha atlas (row 0 at
// texture coordinate t = 0) and one record per character of firstChar ..
// lastChar. Every record has the same height (the line height) and its width
// is the advance, both in atlas texels, so that a quad of width dx * size / dy
// draws the glyph at its natural proportions.
#include <string>
#include <vector>

#include "Image.h"

namespace assetgen {

struct GlyphRecord {
    float dx, dy, tx1, ty1, tx2, ty2;
};

struct FontAtlas {
    int firstChar = 32, lastChar = 126;
    int lineHeight = 0;
    Image atlas;  // 2 channels: luminance, alpha
    std::vector<GlyphRecord> glyphs;
};

struct FontStyle {
    int lineHeight;  // target line height in texels
    int atlasWidth;
    bool hinted;     // full hinting crisps small text; light hinting keeps shapes at larger sizes
};

// Rasterises printable ASCII from a TrueType file; false with a message in
// `error` when the font cannot be read.
bool buildFontAtlas(const std::string& ttfPath, const FontStyle& style, FontAtlas& out, std::string& error);
bool writeGlf(const FontAtlas& font, const std::string& path);

}  // namespace assetgen
