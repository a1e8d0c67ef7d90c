// The font: .glf files good and bad, the glyph layout of DrawText and
// DrawTextBox, and loading in a real context.
#include <gtest/gtest.h>

#include <cmath>

#include "render/FontFile.h"
#include "render/FontLayout.h"
#include "render/MaterialManager.h"
#include "support/TestSupport.h"
#include "test_render_fixtures.h"

using fixture::glf;

namespace {

GlfResult readFrom(const std::string& bytes, GlfFont& font) {
    test::writeFile("f.glf", bytes);
    FILE* file = std::fopen("f.glf", "rb");
    GlfResult result = readGlf(file, font);
    std::fclose(file);
    return result;
}

// Characters 32..126, each `dx` wide and 2 high, so that at size 2 a glyph
// is drawn exactly dx wide. 'w' is 3 wide, '|' 0.5 wide.
FontMetrics metrics() {
    FontMetrics m;
    m.firstChar = 32;
    m.lastChar = 126;
    m.glyphs.assign(95, FontGlyph{1, 2, 0, 0, 1, 1});
    m.glyphs['w' - 32].dx = 3;
    m.glyphs['|' - 32].dx = 0.5f;
    return m;
}

std::vector<TextOp> layout(const std::string& text, float x, float y, bool right = false) {
    std::vector<TextOp> ops;
    layoutText(metrics(), text, x, y, 2, right, ops);
    return ops;
}

std::vector<float> quadStarts(const std::vector<TextOp>& ops) {
    std::vector<float> xs;
    for (const TextOp& op : ops)
        if (op.kind == TextOp::Quad) xs.push_back(op.x0);
    return xs;
}

}  // namespace

TEST(GlfFile, RefusesBadFiles) {
    test::ScopedWorkDir dir("glf");
    std::vector<FontGlyph> three(3, FontGlyph{8, 16, 0, 0, 1, 1});
    std::string image(4 * 4 * 2, 'x');
    struct Case {
        const char* what;
        std::string bytes;
        GlfResult result;
    } cases[] = {
        {"good", glf(4, 4, 65, 67, three, image), GlfResult::Ok},
        {"header cut", glf(4, 4, 65, 67, three, image).substr(0, 20), GlfResult::ShortHeader},
        {"last below first", glf(4, 4, 67, 65, three, image), GlfResult::BadRange},
        {"huge range", glf(4, 4, -2000000000, 2000000000, three, image), GlfResult::BadRange},
        {"glyphs cut", glf(4, 4, 65, 67, three, "").substr(0, 24 + 50), GlfResult::ShortGlyphs},
        {"zero height", glf(4, 4, 65, 67, {{8, 0, 0, 0, 1, 1}, three[1], three[2]}, image), GlfResult::BadFirstGlyph},
        {"nan height", glf(4, 4, 65, 67, {{8, NAN, 0, 0, 1, 1}, three[1], three[2]}, image), GlfResult::BadFirstGlyph},
        {"zero texture", glf(0, 4, 65, 67, three, image), GlfResult::BadTextureSize},
        {"absurd texture", glf(1 << 20, 1 << 20, 65, 67, three, image), GlfResult::BadTextureSize},
        {"image cut", glf(4, 4, 65, 67, three, image.substr(1)), GlfResult::ShortImage},
    };
    for (const Case& c : cases) {
        GlfFont font;
        EXPECT_EQ(readFrom(c.bytes, font), c.result) << c.what;
    }
}

TEST(FontLayout, LinesTabsAndAlignment) {
    // Second line starts again at x = 10, one size lower.
    std::vector<TextOp> ops = layout("ab\ncd", 10, 20);
    ASSERT_EQ(ops.size(), 4u);
    EXPECT_EQ(ops[2].x0, 10);
    EXPECT_EQ(ops[2].y0, 22);
    EXPECT_EQ(ops[2].y1, 24);
    EXPECT_EQ(ops[1].x0, 11);

    // Tab stops every 2 x size = 4 units of absolute x.
    struct Tab {
        float from, to;
    } tabs[] = {{5, 8}, {4, 8}, {3.9f, 4}, {0, 4}};
    for (const Tab& t : tabs) EXPECT_FLOAT_EQ(layout("\ta", t.from, 0)[0].x0, t.to) << t.from;

    // Right-aligned: a text 6 wide ending at x = 24 starts at 18.
    ops = layout("ww", 24, 0, true);
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[0].x0, 18);
    EXPECT_EQ(ops[1].x1, 24);
}

TEST(FontLayout, ColourCodes) {
    struct Case {
        const char* text;
        unsigned char rgb[3];
        std::vector<float> quads;
    } cases[] = {
        {"^ff0000ab", {255, 0, 0}, {0, 1}},
        {"^00aa00x", {0, 170, 0}, {0}},
        // Upper-case letters are no digits: 'F' counts as 70 - 87 = -17.
        {"^FF0000", {static_cast<unsigned char>(-17 * 16 - 17), 0, 0}, {}},
    };
    for (const Case& c : cases) {
        std::vector<TextOp> ops = layout(c.text, 0, 0);
        ASSERT_FALSE(ops.empty()) << c.text;
        ASSERT_EQ(ops[0].kind, TextOp::Color) << c.text;
        EXPECT_EQ(std::vector<unsigned char>(ops[0].rgb, ops[0].rgb + 3),
                  std::vector<unsigned char>(c.rgb, c.rgb + 3)) << c.text;
        EXPECT_EQ(quadStarts(ops), c.quads) << c.text;
    }
    // A caret without six characters after it is drawn as itself and never
    // reads past the text.
    for (const char* text : {"^", "a^", "^12345"}) {
        std::vector<TextOp> ops = layout(text, 0, 0);
        for (const TextOp& op : ops) EXPECT_EQ(op.kind, TextOp::Quad) << text;
        EXPECT_EQ(ops.size(), std::string(text).size()) << text;
    }
}

TEST(FontLayout, CharactersOutsideTheFont) {
    // Control characters and bytes above 127 draw nothing and take no room,
    // also when right-aligned.
    std::string text = std::string("a\x01") + char(0xe9) + char(0x7f) + "b";
    EXPECT_EQ(quadStarts(layout(text, 0, 0)), (std::vector<float>{0, 1}));
    EXPECT_EQ(quadStarts(layout(text, 10, 0, true)), (std::vector<float>{8, 9}));
}

TEST(FontLayout, TextBoxWrapsAtSpaces) {
    FontMetrics m = metrics();
    struct Case {
        const char* text;
        float maxWidth;
        const char* wrapped;
    } cases[] = {
        {"abc def ghi", 10, "abc def\nghi"},
        {"abc def ghi", 5, "abc\ndef\nghi"},
        {"abcdefghijkl mn", 5, "abcdefghijkl\nmn"},  // a long word keeps its line
        {" abcdefgh", 3, " abcdefgh"},              // never a break at index 0
        {"ab\ncd ef", 5, "ab\ncd ef"},  // a line break restarts the width
        {"ab cd\nef gh ij", 5, "ab cd\nef gh\nij"},
    };
    for (const Case& c : cases) EXPECT_EQ(wrapTextBox(m, c.text, c.maxWidth, 1), c.wrapped) << c.text;

    std::vector<TextOp> ops;
    layoutTextBox(m, "abc def ghi", 5, 1, 10, 4, 2, ops);
    ASSERT_EQ(ops.size(), 10u);  // the first space is drawn too, the break is not
    EXPECT_EQ(ops[7].x0, 5);     // "ghi" starts the second line
    EXPECT_EQ(ops[7].y0, 3);
    // A box one line high stops at the second line; tabs and carets are plain glyphs.
    ops.clear();
    layoutTextBox(m, "ab\ncd", 0, 0, 10, 2, 2, ops);
    EXPECT_EQ(ops.size(), 2u);
    ops.clear();
    layoutTextBox(m, "^ff0000", 0, 0, 100, 100, 2, ops);
    EXPECT_EQ(quadStarts(ops).size(), 7u);
}

class FontInContext : public ::testing::Test {
protected:
    void SetUp() override {
        VELN_REQUIRE_GL();
        MaterialManager::Init();
    }
    void TearDown() override { Font::Release(); }
};

TEST_F(FontInContext, FailedLoadsKeepTheLoadedFont) {
    test::ScopedWorkDir dir("glf");
    test::writeFile("good.glf", fixture::solidFont());
    test::writeFile("bad.glf", fixture::solidFont().substr(0, fixture::solidFont().size() - 1));
    Font::Load("good.glf");
    ASSERT_TRUE(Font::IsLoaded());
    GLuint texture = Font::Texture();
    EXPECT_TRUE(glIsTexture(texture));
    EXPECT_EQ(Font::Metrics()->glyphs.size(), 95u);

    test::markLog();
    Font::Load("bad.glf");
    EXPECT_EQ(test::linesSinceMark(),
              std::vector<std::string>{"ERROR: Font bad.glf not loaded: glyph image cut short"});
    test::markLog();
    Font::Load("missing.glf");
    EXPECT_TRUE(test::linesSinceMark().empty());
    ASSERT_TRUE(Font::IsLoaded());
    EXPECT_EQ(Font::Texture(), texture);
    EXPECT_EQ(Font::Metrics()->glyphs.size(), 95u);
    Font::DrawText("still drawn", 0, 0, 2, false);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // A good reload replaces the texture; release leaves no font behind.
    Font::Load("good.glf");
    EXPECT_NE(Font::Texture(), 0u);
    EXPECT_FALSE(glIsTexture(texture) && texture != Font::Texture());
    Font::Release();
    EXPECT_FALSE(Font::IsLoaded());
    Font::DrawText("not drawn", 0, 0, 2, false);
    Font::Release();
}

TEST_F(FontInContext, OddWidthAtlasUploadsWhole) {
    test::ScopedWorkDir dir("glf");
    std::vector<FontGlyph> glyphs(1, FontGlyph{3, 3, 0, 0, 1, 1});
    std::string image;
    for (int i = 0; i < 9; i++) image += std::string{char(i * 20), char(255)};
    test::writeFile("odd.glf", glf(3, 3, 65, 65, glyphs, image));
    Font::Load("odd.glf");
    ASSERT_TRUE(Font::IsLoaded());
    glBindTexture(GL_TEXTURE_2D, Font::Texture());
    std::vector<unsigned char> back(9 * 2);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, back.data());
    EXPECT_EQ(std::string(back.begin(), back.end()), image);
}
