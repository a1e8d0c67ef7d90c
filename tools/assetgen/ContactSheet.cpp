/*
 * Composes one RGB picture, 1024 pixels wide, from the generated images and writes it as a PNG.
 * writeContactSheet fixes the row positions and fills the sheet downwards: the sky cross, two rows
 * of labelled tiles, then the font atlases. Images are scaled in by blit, and text is set by
 * drawText, which samples a font atlas. Later drawing covers earlier drawing, so backgrounds have
 * to come before whatever sits on them. The heightmap and font pointers in SheetInputs are
 * dereferenced unchecked and must be set.
 */
#include "ContactSheet.h"

#include <cmath>
#include <functional>

#include "Textures.h"
#include "base/PngFile.h"
#include "base/SafeFile.h"

namespace assetgen {

namespace {

constexpr int kTile = 256;
constexpr int kLabel = 20;
constexpr int kWidth = 4 * kTile;

using ToColour = std::function<Color(const uint8_t*)>;

// With one or two channels the last one is shown as grey; for a two-channel font atlas that is the
// channel atlasAlpha reads. Other images need at least three channels, and only a fourth one
// supplies transparency.
Color plain(const uint8_t* p, int channels) {
    if (channels == 1 || channels == 2) {
        float v = p[channels - 1] / 255.0f;
        return {v, v, v, 1};
    }
    return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, channels == 4 ? p[3] / 255.0f : 1.0f};
}

// Clips at the right and bottom edges only, so x0 and y0 must not be negative.
void fill(Image& dst, int x0, int y0, int w, int h, Color c) {
    for (int y = y0; y < y0 + h && y < dst.height; ++y)
        for (int x = x0; x < x0 + w && x < dst.width; ++x) {
            uint8_t* p = dst.at(x, y);
            p[0] = toByte(c.r);
            p[1] = toByte(c.g);
            p[2] = toByte(c.b);
        }
}

// Nearest-neighbour scaling; transparent parts show a checkerboard.
void blit(Image& dst, const Image& src, int x0, int y0, int w, int h, const ToColour& toColour = nullptr) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Integer scaling: a 1024-pixel source in a 256-pixel tile uses every fourth pixel,
            // and x < w keeps the index below src.width. The destination is not clipped, so
            // callers must keep the rectangle inside dst.
            const uint8_t* s = src.at(x * src.width / w, y * src.height / h);
            Color c = toColour ? toColour(s) : plain(s, src.channels);
            // The parity of the 8-pixel cell picks the light or dark grey; at alpha 1 the lerps
            // below hide it completely.
            float checker = ((x / 8 + y / 8) & 1) ? 0.75f : 0.55f;
            uint8_t* d = dst.at(x0 + x, y0 + y);
            d[0] = toByte(lerp(checker, c.r, c.a));
            d[1] = toByte(lerp(checker, c.g, c.a));
            d[2] = toByte(lerp(checker, c.b, c.a));
        }
}

float atlasAlpha(const Image& atlas, float u, float v) {
    // Texel centres lie at half-integers, so in a 512-wide atlas u = 0.5 / 512 gives x = 0,
    // exactly the first texel.
    float x = u * atlas.width - 0.5f, y = v * atlas.height - 0.5f;
    int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    float fx = x - x0, fy = y - y0;
    auto a = [&](int xi, int yi) {
        // Near a border the neighbour index can be -1 or the full width; clamping repeats the edge
        // texel there.
        xi = std::clamp(xi, 0, atlas.width - 1);
        yi = std::clamp(yi, 0, atlas.height - 1);
        return atlas.at(xi, yi)[1] / 255.0f;
    };
    return lerp(lerp(a(x0, y0), a(x0 + 1, y0), fx), lerp(a(x0, y0 + 1), a(x0 + 1, y0 + 1), fx), fy);
}

// Text is not clipped to the tile. Labels in a row are drawn from left to right, so the next
// label's background covers an overrun.
void label(Image& sheet, const FontAtlas& font, const std::string& text, int x, int y) {
    fill(sheet, x, y, kTile, kLabel, {0.12f, 0.12f, 0.14f});
    drawText(sheet, font, text, float(x + 4), float(y + 2), 16.0f, {1, 1, 1});
}

void skyCross(Image& sheet, const SheetInputs& in, int top) {
    // Unfolded so that neighbouring faces touch along their shared edges:
    //        +Y
    //   -X   +Z   +X   -Z
    //        -Y
    struct Place { CubeFace face; int col, row; };
    // Places are given by face, and the loop below finds the matching slice through kSliceOrder,
    // so a changed slice order needs no change here. skyFaces must hold an image for every slice.
    const Place places[] = {{CubeFace::PosY, 1, 0}, {CubeFace::NegX, 0, 1}, {CubeFace::PosZ, 1, 1},
                            {CubeFace::PosX, 2, 1}, {CubeFace::NegZ, 3, 1}, {CubeFace::NegY, 1, 2}};
    fill(sheet, 0, top, kWidth, 3 * kTile, {0.1f, 0.1f, 0.1f});
    for (const Place& p : places)
        for (size_t slice = 0; slice < kSliceOrder.size(); ++slice)
            if (kSliceOrder[slice] == p.face)
                blit(sheet, in.skyFaces[slice], p.col * kTile, top + p.row * kTile, kTile, kTile);
}

Image heightPreview(const Heightmap& map) {
    Image img(kTile, kTile, 3);
    for (int y = 0; y < kTile; ++y)
        for (int x = 0; x < kTile; ++x) {
            uint16_t s = map.at(x * map.size / kTile, y * map.size / kTile);
            bool wet = s < kWaterSample;
            // The high byte of the 16-bit sample is the grey level. Wet samples halve red and
            // green and lift blue by 60, capped at 255: level 40 becomes 20, 20, 100.
            uint8_t v = uint8_t(s >> 8);
            uint8_t* p = img.at(x, y);
            p[0] = wet ? v / 2 : v;
            p[1] = wet ? v / 2 : v;
            p[2] = wet ? uint8_t(std::min(255, v + 60)) : v;
        }
    return img;
}

// The console panel as the viewer shows it: at 80 per cent over the scene,
// with log lines in the console's text colour at overlay line height.
void consolePreview(Image& sheet, const SheetInputs& in, int x0, int y0) {
    blit(sheet, in.colourMap, x0, y0, kTile, kTile);
    for (int y = 0; y < kTile; ++y)
        for (int x = 0; x < kTile; ++x) {
            const uint8_t* s = in.console.at(x * in.console.width / kTile, y * in.console.height / kTile);
            uint8_t* d = sheet.at(x0 + x, y0 + y);
            // d still holds the scene drawn by the blit above, so that has to come first: panel
            // 100 over scene 200 gives 80 + 40 = 120.
            for (int k = 0; k < 3; ++k) d[k] = uint8_t(std::lround(0.8f * s[k] + 0.2f * d[k]));
        }
    const char* lines[] = {"Material Manager initialized", "Font initialized", "> terloadmap terrain1024.raw",
                           "Loading Terrain terrain1024.raw...", "ERROR: Unknown format!"};
    for (int i = 0; i < 5; ++i)
        drawText(sheet, *in.bigFont, lines[i], float(x0 + 6), float(y0 + 8 + 16 * i), 15.36f, {0.2f, 0.8f, 1.0f});
}

void textSample(Image& sheet, const SheetInputs& in, int x0, int y0) {
    fill(sheet, x0, y0, kTile, kTile, {0.05f, 0.06f, 0.09f});
    const char* text[] = {"FPS: 60.0 Tris: 131072", "The quick brown fox", "jumps over 0123456789", "{[(|@#$%&*?!)]}"};
    float y = float(y0 + 6);
    // y runs on through both fonts: the first block starts 6 pixels down, the second at 6 + 4 * 16
    // + 12 = 82, and the last line at 158.
    for (const FontAtlas* f : {in.bigFont, in.smallFont}) {
        for (const char* t : text) {
            drawText(sheet, *f, t, float(x0 + 6), y, 15.36f, {1, 1, 1});
            y += 16;
        }
        y += 12;
    }
    drawText(sheet, *in.smallFont, "Frame Time 16.7 ms max 18.2", float(x0 + 6), y, 11.0f, {1, 1, 0.6f});
}

}  // namespace

void drawText(Image& rgb, const FontAtlas& font, const std::string& text, float x, float y, float lineHeight,
              Color colour) {
    // The first glyph's height stands for the whole font, so glyphs must not be empty. Widths use
    // the same scale, which keeps the proportions.
    const float scale = lineHeight / font.glyphs[0].dy;
    for (char ch : text) {
        // Where char is signed, bytes from 128 up would turn negative without this cast.
        // Characters outside the font's range are skipped and do not advance x.
        int c = static_cast<unsigned char>(ch);
        if (c < font.firstChar || c > font.lastChar) continue;
        const GlyphRecord& g = font.glyphs[size_t(c - font.firstChar)];
        float w = g.dx * scale;
        for (int py = int(std::floor(y)); py < int(std::ceil(y + lineHeight)); ++py)
            for (int px = int(std::floor(x)); px < int(std::ceil(x + w)); ++px) {
                if (px < 0 || py < 0 || px >= rgb.width || py >= rgb.height) continue;
                float fu = (px + 0.5f - x) / w, fv = (py + 0.5f - y) / lineHeight;
                // Only pixels whose centre lies in the quad are drawn. With x = 4.6 the loop
                // starts at pixel 4, but its centre 4.5 is outside, so it is left to the preceding
                // glyph.
                if (fu < 0 || fu > 1 || fv < 0 || fv > 1) continue;
                float a = atlasAlpha(font.atlas, lerp(g.tx1, g.tx2, fu), lerp(g.ty1, g.ty2, fv));
                uint8_t* d = rgb.at(px, py);
                d[0] = toByte(lerp(d[0] / 255.0f, colour.r, a));
                d[1] = toByte(lerp(d[1] / 255.0f, colour.g, a));
                d[2] = toByte(lerp(d[2] / 255.0f, colour.b, a));
            }
        x += w;
    }
}

bool writeContactSheet(const SheetInputs& in, const std::string& path, std::string& error) {
    // The rows follow from the tile sizes: rowsTop = 768 + 20 = 788 and fontTop = 788 + 2 * 276 =
    // 1340. The taller atlas decides the final height.
    const int rowsTop = 3 * kTile + kLabel;
    const int fontTop = rowsTop + 2 * (kTile + kLabel);
    const int height = fontTop + kLabel + std::max(in.bigFont->atlas.height, in.smallFont->atlas.height);
    Image sheet(kWidth, height, 3);
    fill(sheet, 0, 0, kWidth, height, {0.1f, 0.1f, 0.1f});
    fill(sheet, 0, 0, kWidth, kLabel, {0.12f, 0.12f, 0.14f});
    drawText(sheet, *in.smallFont, "sky.dds unfolded:   +Y above;  -X  +Z  +X  -Z;  -Y below", 4, 2, 16, {1, 1, 1});
    skyCross(sheet, in, kLabel);

    // The fourth channel is the snow weight, not opacity. Without this view, plain would treat it
    // as alpha and show the checkerboard where there is no snow.
    auto blendView = [](const uint8_t* p) {
        Color c{p[0] / 255.0f * 0.6f, p[1] / 255.0f * 0.7f, p[2] / 255.0f * 0.9f, 1};
        float snow = p[3] / 255.0f;
        return lerp(c, Color{1, 1, 1}, snow);
    };
    auto normalView = [](const uint8_t* p) { return Color{p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, 1}; };
    struct Tile { const char* name; const Image* img; ToColour view; };
    const Tile row1[] = {{"test.tga", &in.colourMap, nullptr}, {"blend.tga (rock grass sand snow)", &in.blendMap, blendView},
                         {"detail.tga", &in.detail, nullptr}, {"normal.dds", &in.waterNormals, normalView}};
    for (int i = 0; i < 4; ++i) {
        label(sheet, *in.smallFont, row1[i].name, i * kTile, rowsTop);
        blit(sheet, *row1[i].img, i * kTile, rowsTop + kLabel, kTile, kTile, row1[i].view);
    }
    const int row2 = rowsTop + kTile + kLabel;
    label(sheet, *in.smallFont, "sphere.dds", 0, row2);
    blit(sheet, in.sphere, 0, row2 + kLabel, kTile, kTile);
    label(sheet, *in.smallFont, "console.dds at 80% + text", kTile, row2);
    consolePreview(sheet, in, kTile, row2 + kLabel);
    label(sheet, *in.smallFont, "terrain1024.raw (water blue)", 2 * kTile, row2);
    blit(sheet, heightPreview(*in.heightmap), 2 * kTile, row2 + kLabel, kTile, kTile);
    label(sheet, *in.smallFont, "text at overlay size", 3 * kTile, row2);
    textSample(sheet, in, 3 * kTile, row2 + kLabel);

    label(sheet, *in.smallFont, "verdana.glf atlas", 0, fontTop);
    label(sheet, *in.smallFont, "verdanasmall.glf atlas", 2 * kTile, fontTop);
    blit(sheet, in.bigFont->atlas, 0, fontTop + kLabel, in.bigFont->atlas.width, in.bigFont->atlas.height);
    // Atlases are drawn unscaled, so the big one has 512 pixels of width before this one covers
    // it, and this one has the remaining 512.
    blit(sheet, in.smallFont->atlas, 2 * kTile, fontTop + kLabel, in.smallFont->atlas.width, in.smallFont->atlas.height);
    // The sheet is a picture to look at, remade with every run: an older one
    // under the name is replaced.
    return writeFileSafely(
        path, ExistingFile::Replace,
        [&](std::FILE* file, std::string& why) {
            return writePng(file, sheet.width, sheet.height, 3, sheet.pixels.data(), why);
        },
        error);
}

}  // namespace assetgen
