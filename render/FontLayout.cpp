/*
 * Turns text into a list of positioned quads and colour changes, with y growing by one text size
 * per line. Glyph widths are scaled by the ratio of the wanted size to the first glyph's height,
 * so the table must not be empty. Plain text handles tabs and colour codes as it goes; boxed text
 * is wrapped first, then laid out until the height runs out.
 */
#include "render/FontLayout.h"

#include <cmath>

const FontGlyph* FontMetrics::glyph(char c) const {
    int code = static_cast<unsigned char>(c);
    if (code < firstChar || code > lastChar) return nullptr;
    size_t index = size_t(code - firstChar);
    return index < glyphs.size() ? &glyphs[index] : nullptr;
}

float FontMetrics::width(char c, float scale) const {
    const FontGlyph* g = glyph(c);
    return g ? g->dx * scale : 0.0f;
}

namespace {

void addQuad(const FontGlyph& g, float x, float y, float w, float size, std::vector<TextOp>& ops) {
    TextOp op;
    op.x0 = x;
    op.y0 = y;
    op.x1 = x + w;
    op.y1 = y + size;
    op.tx1 = g.tx1;
    op.ty1 = g.ty1;
    op.tx2 = g.tx2;
    op.ty2 = g.ty2;
    ops.push_back(op);
}

// Only '0'-'9' and lower-case 'a'-'f' are digits; other characters give the
// values of the same arithmetic, wrapped to a byte.
int hexValue(char c) { return (c >= '0' && c <= '9') ? c - '0' : c - 87; }

// Needs six readable characters. "ff8000" gives 255, 128, 0; an upper-case "FF" gives -17 * 16 -
// 17 = -289, which wraps to 223.
TextOp colourCode(const char* digits) {
    TextOp op;
    op.kind = TextOp::Color;
    for (int i = 0; i < 3; i++)
        op.rgb[i] = static_cast<unsigned char>(hexValue(digits[2 * i]) * 16 + hexValue(digits[2 * i + 1]));
    return op;
}

}  // namespace

void layoutText(const FontMetrics& font, const std::string& text, float x, float y, float size, bool alignRight,
                std::vector<TextOp>& ops) {
    float scale = font.scaleFor(size);
    float tab = 2 * size;
    if (alignRight)
        for (char c : text) x -= font.width(c, scale);
    float startX = x;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c == '\n') {
            x = startX;
            y += size;
        } else if (c == '\t') {
            // Tab stops are multiples of two text sizes from x = 0, not from the line's start. At
            // size 16, x = 40 moves to 64, and 64 itself to 96.
            x = std::trunc(x / tab) * tab + tab;
        } else if (c == '^' && text.size() - i > 6) {
            ops.push_back(colourCode(text.data() + i + 1));
            // Skips the six digits; the loop's own step passes the "^".
            i += 6;
        } else if (const FontGlyph* g = font.glyph(c)) {
            // A "^" too close to the end for a code is drawn as itself.
            float w = g->dx * scale;
            addQuad(*g, x, y, w, size, ops);
            x += w;
        }
    }
}

std::string wrapTextBox(const FontMetrics& font, std::string text, float maxWidth, float scale) {
    size_t lastBreak = 0;
    float lineWidth = 0;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c == '\n') {
            lineWidth = 0;
            lastBreak = i;
            continue;
        }
        if (c == ' ') lastBreak = i;
        lineWidth += font.width(c, scale);
        // A word with no space before it on its line runs over the width. Without the '\n' test
        // the scan would return to the same break forever.
        if (lineWidth > maxWidth && lastBreak != 0 && text[lastBreak] != '\n') {
            text[lastBreak] = '\n';
            lineWidth = 0;
            // Measures the characters moved to the new line again. With widths of 10 and a limit
            // of 45, "aa bb cc" breaks at both spaces.
            i = lastBreak;
        }
    }
    return text;
}

void layoutTextBox(const FontMetrics& font, const std::string& text, float x, float y, float maxWidth,
                   float maxHeight, float size, std::vector<TextOp>& ops) {
    float scale = font.scaleFor(size);
    float startX = x;
    // Counts the current line in full: at size 16 and height 40 two lines fit, and the third,
    // ending at 48, is dropped.
    float usedHeight = size;
    for (char c : wrapTextBox(font, text, maxWidth, scale)) {
        if (c == '\n') {
            x = startX;
            y += size;
            usedHeight += size;
            continue;
        }
        if (usedHeight > maxHeight) return;
        if (const FontGlyph* g = font.glyph(c)) {
            float w = g->dx * scale;
            addQuad(*g, x, y, w, size, ops);
            x += w;
        }
    }
}
