// The .glf font reader on any bytes, and the text layout on whatever glyph
// table it accepts: coded colours, every byte value, wrapping into a box.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "render/FontFile.h"
#include "render/FontLayout.h"

namespace {

std::string everyByte() {
    std::string text = "^ff0000Height 12.5^00ff00 m\n^zzzzzz^12^";
    for (int c = 1; c < 256; ++c) text += char(c);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::MemoryFile file(data, size);
    if (!file.get()) return 0;
    GlfFont font;
    if (readGlf(file.get(), font) != GlfResult::Ok) return 0;
    fuzz::require(font.glyphs.size() == size_t(int64_t(font.lastChar) - font.firstChar + 1), "one glyph per char");
    fuzz::require(font.image.size() == size_t(font.textureWidth) * font.textureHeight * 2, "whole glyph image");

    FontMetrics metrics;
    metrics.firstChar = font.firstChar;
    metrics.lastChar = font.lastChar;
    metrics.glyphs = std::move(font.glyphs);
    static const std::string text = everyByte();
    std::vector<TextOp> ops;
    layoutText(metrics, text, 10, 20, 12, false, ops);
    layoutText(metrics, text, 600, 20, 16, true, ops);
    layoutTextBox(metrics, text, 0, 0, 200, 100, 12, ops);
    layoutTextBox(metrics, text, 0, 0, 0, 0, 12, ops);
    return 0;
}
