#pragma once
// Where each glyph of a text goes, computed without GL: Font::DrawText and
// Font::DrawTextBox emit these operations as quads and colour changes.
#include <string>
#include <vector>

#include "render/FontGlyph.h"

struct FontMetrics {
    int firstChar = 0;
    int lastChar = -1;
    std::vector<FontGlyph> glyphs;

    // Glyph of a character, or null outside the font's range. Characters are
    // taken as unsigned bytes, so codes above 127 never index below the table.
    const FontGlyph* glyph(char c) const;
    // Width of a character at the given scale; 0 outside the range.
    float width(char c, float scale) const;
    // size / height of the first glyph.
    float scaleFor(float size) const { return size / glyphs[0].dy; }
};

struct TextOp {
    enum Kind { Quad, Color } kind = Quad;
    // Quad: corners and texture coordinates.
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float tx1 = 0, ty1 = 0, tx2 = 0, ty2 = 0;
    // Color: red, green, blue as given by a "^rrggbb" code.
    unsigned char rgb[3] = {0, 0, 0};
};

// Appends the operations of Font::DrawText to `ops`.
void layoutText(const FontMetrics& font, const std::string& text, float x, float y, float size, bool alignRight,
                std::vector<TextOp>& ops);
// The word wrapping of Font::DrawTextBox: spaces become line breaks.
std::string wrapTextBox(const FontMetrics& font, std::string text, float maxWidth, float scale);
// Appends the operations of Font::DrawTextBox to `ops`.
void layoutTextBox(const FontMetrics& font, const std::string& text, float x, float y, float maxWidth,
                   float maxHeight, float size, std::vector<TextOp>& ops);
