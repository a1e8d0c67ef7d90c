/*
 * Parses a font file in one forward pass: a 24-byte header, the glyph records, then the image at
 * two bytes a texel. Each count or size is checked before it determines a read, and the first
 * failed check ends the pass with its own result, leaving the font partly filled.
 */
#include "render/FontFile.h"

#include <cmath>
#include <cstring>

#include "render/ImageFormats.h"

namespace {

// The top byte is shifted unsigned because a set high bit would overflow an int; four 0xff bytes
// give -1.
int32_t le32(const unsigned char* p) {
    return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

}  // namespace

GlfResult readGlf(FILE* file, GlfFont& font) {
    unsigned char header[24];
    if (std::fread(header, 1, sizeof header, file) != sizeof header) return GlfResult::ShortHeader;
    font.textureWidth = le32(header + 4);
    font.textureHeight = le32(header + 8);
    font.firstChar = le32(header + 12);
    font.lastChar = le32(header + 16);

    // 64-bit arithmetic keeps extreme ends from overflowing. 'a' to 'c' gives 99 - 97 + 1 = 3; a
    // reversed range can give zero or less and is refused.
    int64_t count = int64_t(font.lastChar) - font.firstChar + 1;
    if (count < 1 || count > glfMaxGlyphs) return GlfResult::BadRange;
    if (font.textureWidth < 1 || font.textureHeight < 1 || font.textureWidth > glfMaxTextureSide ||
        font.textureHeight > glfMaxTextureSide)
        return GlfResult::BadTextureSize;

    static_assert(sizeof(FontGlyph) == 24, "glyph records are six 32-bit floats");
    std::vector<unsigned char> records = readUpTo(file, uint64_t(count) * sizeof(FontGlyph));
    if (records.size() < uint64_t(count) * sizeof(FontGlyph)) return GlfResult::ShortGlyphs;
    font.glyphs.resize(size_t(count));
    std::memcpy(font.glyphs.data(), records.data(), records.size());
    // Every glyph is scaled by the first one's height.
    float height = font.glyphs[0].dy;
    // FontMetrics::scaleFor divides by this height. The negated comparison also refuses NaN, which
    // `height <= 0` would let through.
    if (!(height > 0) || !std::isfinite(height)) return GlfResult::BadFirstGlyph;

    uint64_t imageSize = uint64_t(font.textureWidth) * uint64_t(font.textureHeight) * 2;
    font.image = readUpTo(file, imageSize);
    if (font.image.size() < imageSize) return GlfResult::ShortImage;
    return GlfResult::Ok;
}

const char* glfResultText(GlfResult result) {
    switch (result) {
        case GlfResult::Ok: return "ok";
        case GlfResult::ShortHeader: return "header cut short";
        case GlfResult::BadRange: return "bad character range";
        case GlfResult::ShortGlyphs: return "glyph table cut short";
        case GlfResult::BadFirstGlyph: return "first glyph has no height";
        case GlfResult::BadTextureSize: return "bad texture size";
        case GlfResult::ShortImage: return "glyph image cut short";
    }
    return "unknown";
}
