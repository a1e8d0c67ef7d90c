/*
 * Keeps at most one bitmap font loaded and draws overlay text with it in immediate-mode GL.
 * Loading parses the file with readGlf, uploads its image and swaps the finished font in. Drawing
 * clears a shared list of operations, lets the layout functions fill it, binds the texture and
 * emits the list as quads; with no font loaded it does nothing. Loading and drawing need a current
 * GL context, and the shared state has no locking.
 */
#include "render/Font.h"

#include <memory>

#include "base/Log.h"
#include "base/RegularFile.h"
#include "render/FontFile.h"
#include "render/FontLayout.h"
#include "render/MaterialManager.h"
#include "render/RenderState.h"

namespace {

// Has no destructor that frees the texture, so code that drops or replaces a font must first pass
// the texture to deleteTexture.
struct LoadedFont {
    FontMetrics metrics;
    GLuint texture = 0;
    int textureWidth = 0;
    int textureHeight = 0;
};

// Null while no font is loaded. A load builds a complete font aside and only
// then replaces this one, so a failed load never leaves half a font.
std::unique_ptr<LoadedFont>& current() {
    static std::unique_ptr<LoadedFont> font;
    return font;
}

// Reused between calls so that drawing text allocates nothing per frame.
std::vector<TextOp>& scratch() {
    static std::vector<TextOp> ops;
    return ops;
}

GLuint uploadGlyphImage(const GlfFont& file) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    MaterialManager::BindTexture(0, texture);
    // Rows of an odd-width luminance-alpha image are not 4-byte aligned.
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // A row of 5 texels is 10 bytes; at alignment 4 GL would step 12, skewing the glyphs and
    // reading past the image.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, 2, file.textureWidth, file.textureHeight, 0, GL_LUMINANCE_ALPHA,
                 GL_UNSIGNED_BYTE, file.image.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    // GL's default minifying filter expects mipmaps; with level 0 alone the texture would be
    // incomplete and not applied.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    return texture;
}

void deleteTexture(GLuint texture) {
    if (texture == 0) return;
    // GL may hand a deleted name out again, so MaterialManager has to drop it before a new texture
    // can carry it.
    MaterialManager::ForgetBinding(texture);
    glDeleteTextures(1, &texture);
}

void emit(const std::vector<TextOp>& ops) {
    glBegin(GL_QUADS);
    for (const TextOp& op : ops) {
        if (op.kind == TextOp::Color) {
            // Colour changes are legal between glBegin and glEnd. The last one stays in force
            // after this call, for later drawing too.
            glColor3ub(op.rgb[0], op.rgb[1], op.rgb[2]);
            continue;
        }
        glTexCoord2f(op.tx1, op.ty1);
        glVertex3f(op.x0, op.y0, 0);
        glTexCoord2f(op.tx1, op.ty2);
        glVertex3f(op.x0, op.y1, 0);
        glTexCoord2f(op.tx2, op.ty2);
        glVertex3f(op.x1, op.y1, 0);
        glTexCoord2f(op.tx2, op.ty1);
        glVertex3f(op.x1, op.y0, 0);
    }
    glEnd();
}

}  // namespace

namespace Font {

void Load(const char* fileName) {
    OpenResult opened = OpenResult::Opened;
    FileHandle file = openRegularFile(fileName, &opened);
    // A missing font is silent (the text just stays invisible); a name that
    // is there but is no file is a mistake worth a line.
    if (opened == OpenResult::NotRegular)
        Log::Print(std::string("ERROR: Font ") + fileName + " not loaded: not a regular file\n");
    if (!file) return;
    GlfFont parsed;
    GlfResult result = readGlf(file.get(), parsed);
    if (result != GlfResult::Ok) {
        Log::Print(std::string("ERROR: Font ") + fileName + " not loaded: " + glfResultText(result) + "\n");
        return;
    }
    auto font = std::make_unique<LoadedFont>();
    font->metrics.firstChar = parsed.firstChar;
    font->metrics.lastChar = parsed.lastChar;
    font->metrics.glyphs = std::move(parsed.glyphs);
    font->textureWidth = parsed.textureWidth;
    font->textureHeight = parsed.textureHeight;
    font->texture = uploadGlyphImage(parsed);
    // Every failure has returned by now, so the old font goes only once its successor is complete.
    if (current()) deleteTexture(current()->texture);
    current() = std::move(font);
}

void Release() {
    if (!current()) return;
    deleteTexture(current()->texture);
    current().reset();
}

bool IsLoaded() { return current() != nullptr; }

void DrawText(const std::string& text, float x, float y, float size, bool alignRight) {
    const LoadedFont* font = current().get();
    if (!font) return;
    std::vector<TextOp>& ops = scratch();
    // The layout functions only append: without this the previous call's text would be drawn
    // again. The capacity is kept.
    ops.clear();
    layoutText(font->metrics, text, x, y, size, alignRight, ops);
    MaterialManager::BindTexture(0, font->texture);
    RenderState::SetBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    emit(ops);
}

void DrawTextBox(std::string text, float x, float y, float maxWidth, float maxHeight, float size) {
    const LoadedFont* font = current().get();
    if (!font) return;
    std::vector<TextOp>& ops = scratch();
    ops.clear();
    layoutTextBox(font->metrics, text, x, y, maxWidth, maxHeight, size, ops);
    MaterialManager::BindTexture(0, font->texture);
    emit(ops);
}

// The pointer is good only until the next successful Load or Release.
const FontMetrics* Metrics() { return current() ? &current()->metrics : nullptr; }

GLuint Texture() { return current() ? current()->texture : 0; }

}  // namespace Font
