/*
 * Turns a range of characters from a font file into a packed glyph atlas with one record per
 * character, then serialises both into a single binary file. buildFontAtlas makes two passes over
 * the same range: the first measures advances and places cells, which fixes the atlas height, and
 * the second renders each glyph into its cell and derives its record. Cells and records are both
 * indexed by character minus firstChar, so the passes must walk the range alike. writeGlf expects
 * a FontAtlas that has already been built.
 */
#include "FontAtlas.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>

#include "ImageFiles.h"

namespace assetgen {

namespace {

// writeGlf copies the glyph vector as raw memory, so padding or an extra field in the struct would
// shift everything after the first record.
static_assert(sizeof(GlyphRecord) == 24, "a .glf glyph record is six 32-bit floats");

constexpr int kPad = 2;  // empty texels around each cell so filtering never bleeds

struct Cell {
    int x = 0, y = 0, advance = 0;
};

// Picks the pixel size whose ascender + descender span is closest to the
// wanted line height.
int pixelSizeFor(FT_Face face, int lineHeight) {
    int best = lineHeight, bestDiff = 1 << 30;
    // With a line height of 32 this tries 16 to 64 pixels. The strict comparison below keeps the
    // smaller size on a tie. The face is left at the last size tried, so the caller has to set the
    // returned size again.
    for (int px = lineHeight / 2; px <= lineHeight * 2; ++px) {
        FT_Set_Pixel_Sizes(face, 0, FT_UInt(px));
        // FreeType metrics are 26.6 fixed point and the descender is negative below the baseline,
        // so the subtraction adds the two extents and the shift yields whole pixels.
        int span = int((face->size->metrics.ascender - face->size->metrics.descender) >> 6);
        int diff = std::abs(span - lineHeight);
        if (diff < bestDiff) {
            bestDiff = diff;
            best = px;
        }
    }
    return best;
}

void blitGlyph(const FT_Bitmap& bm, int left, int top, const Cell& cell, int ascender, int lineHeight, Image& atlas) {
    // Glyphs that overhang their advance (a 'j' tail) are nudged inside the
    // cell, since the quad drawn is exactly one advance wide.
    int ox = cell.x + left;
    int w = int(bm.width);
    if (ox < cell.x) ox = cell.x;
    // With cell.x 10, advance 8, left 2 and width 7, ox moves from 12 to 11 so that the last
    // column ends at 18. A bitmap wider than the cell starts at cell.x and loses its right-hand
    // columns in the loop below.
    if (ox + w > cell.x + cell.advance) ox = std::max(cell.x, cell.x + cell.advance - w);
    int oy = cell.y + ascender - top;
    for (int r = 0; r < int(bm.rows); ++r) {
        int y = oy + r;
        // The chosen pixel size only approximates the line height, so rows may fall outside the
        // cell and would otherwise land in the padding or a neighbouring cell.
        if (y < cell.y || y >= cell.y + lineHeight) continue;
        for (int c = 0; c < w; ++c) {
            int x = ox + c;
            if (x >= cell.x + cell.advance) break;
            // Rows are pitch bytes apart, which can be more than the bitmap's width.
            uint8_t a = bm.buffer[r * bm.pitch + c];
            uint8_t* px = atlas.at(x, y);
            px[1] = std::max(px[1], a);
        }
    }
}

}  // namespace

bool buildFontAtlas(const std::string& ttfPath, const FontStyle& style, FontAtlas& out, std::string& error) {
    FT_Library lib;
    if (FT_Init_FreeType(&lib)) {
        error = "FreeType could not start";
        return false;
    }
    FT_Face face;
    if (FT_New_Face(lib, ttfPath.c_str(), 0, &face)) {
        FT_Done_FreeType(lib);
        error = "cannot read font " + ttfPath;
        return false;
    }
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixelSizeFor(face, style.lineHeight)));
    const int ascender = int(face->size->metrics.ascender >> 6);
    const int lineHeight = style.lineHeight;
    const FT_Int32 loadFlags = FT_LOAD_RENDER | (style.hinted ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_LIGHT);

    // Lay out the cells in rows, then size the atlas to a power of two.
    out.lineHeight = lineHeight;
    std::vector<Cell> cells;
    int x = kPad, y = kPad;
    for (int c = out.firstChar; c <= out.lastChar; ++c) {
        // The hinting target matches the later render pass, because hinting can change the advance
        // and the cell must fit the glyph drawn into it.
        FT_Load_Char(face, FT_ULong(c), FT_LOAD_DEFAULT | (loadFlags & ~FT_LOAD_RENDER));
        Cell cell;
        // Rounds 26.6 units to the nearest texel: 672 (10.5) gives 704 >> 6 = 11. The minimum of 1
        // keeps a zero-advance character from getting an empty cell.
        cell.advance = std::max(1, int((face->glyph->advance.x + 32) >> 6));
        if (x + cell.advance + kPad > style.atlasWidth) {
            x = kPad;
            y += lineHeight + 2 * kPad;
        }
        cell.x = x;
        cell.y = y;
        x += cell.advance + 2 * kPad;
        cells.push_back(cell);
    }
    // With 32-texel lines the second row starts at y = 38, so 38 + 32 + 2 = 72 texels are needed
    // and the height becomes 128.
    int height = 1;
    while (height < y + lineHeight + kPad) height *= 2;
    out.atlas = Image(style.atlasWidth, height, 2);
    for (size_t i = 0; i < out.atlas.pixels.size(); i += 2) out.atlas.pixels[i] = 255;  // white; alpha carries the shape

    out.glyphs.clear();
    for (int c = out.firstChar; c <= out.lastChar; ++c) {
        const Cell& cell = cells[size_t(c - out.firstChar)];
        // A glyph that fails to load leaves its cell transparent but still gets a record, which
        // keeps later characters at their expected index.
        if (FT_Load_Char(face, FT_ULong(c), loadFlags) == 0)
            blitGlyph(face->glyph->bitmap, face->glyph->bitmap_left, face->glyph->bitmap_top, cell, ascender,
                      lineHeight, out.atlas);
        GlyphRecord g;
        g.dx = float(cell.advance);
        g.dy = float(lineHeight);
        g.tx1 = float(cell.x) / out.atlas.width;
        g.ty1 = float(cell.y) / out.atlas.height;
        g.tx2 = float(cell.x + cell.advance) / out.atlas.width;
        g.ty2 = float(cell.y + lineHeight) / out.atlas.height;
        out.glyphs.push_back(g);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return true;
}

bool writeGlf(const FontAtlas& font, const std::string& path) {
    std::vector<uint8_t> bytes(24 + font.glyphs.size() * sizeof(GlyphRecord));
    int32_t header[6] = {0, font.atlas.width, font.atlas.height, font.firstChar, font.lastChar, 0};
    // The format is little-endian, as is every machine this tool targets.
    std::memcpy(bytes.data(), header, sizeof(header));
    // Pixels follow the records directly: for 95 characters they begin at byte 24 + 95 * 24 =
    // 2304.
    std::memcpy(bytes.data() + 24, font.glyphs.data(), font.glyphs.size() * sizeof(GlyphRecord));
    bytes.insert(bytes.end(), font.atlas.pixels.begin(), font.atlas.pixels.end());
    return writeBytes(bytes, path);
}

}  // namespace assetgen
