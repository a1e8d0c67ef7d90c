// The console panel: a translucent rectangle over the whole overlay with the
// newest log lines and the command line being typed.
#include "console/Console.h"
#include "render/Font.h"
#include "render/MaterialManager.h"
#include "render/RenderState.h"

namespace {

constexpr float textSize = 2;
constexpr float textLeft = 2;

// Text needs 2D texturing; turning it on through the cache's flag keeps the
// cache in step with GL.
void enableTexture2D() {
    RenderState::Record& state = RenderState::record();
    if (state.texture2DEnabled) return;
    glEnable(GL_TEXTURE_2D);
    state.texture2DEnabled = true;
}

void drawPanel() {
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(1, 1);
    glTexCoord2f(0, 1);
    glVertex2f(1, 99);
    glTexCoord2f(1, 1);
    glVertex2f(99, 99);
    glTexCoord2f(1, 0);
    glVertex2f(99, 1);
    glEnd();
}

}  // namespace

void Console::LoadTexture(const std::string& fileName) {
    state().texture =
        MaterialManager::LoadTexture(fileName.c_str(), false, GL_CLAMP_TO_EDGE, MaterialManager::TextureKind::Flat);
}

void Console::Render() {
    State& s = state();
    if (s.texture != 0) {
        MaterialManager::BindTexture(0, s.texture);
        RenderState::SetColor(1, 1, 1, 0.8f);
    } else {
        RenderState::DisableTexture2D();
        RenderState::SetColor(0, 0.1f, 0.3f, 0.8f);
    }
    drawPanel();

    RenderState::SetColor(0.2f, 0.8f, 1, 1);
    enableTexture2D();
    const Log::Ring& log = Log::ring();
    int first = (int(log.currentLine) - int(s.visibleLines + s.scrollOffset)) % int(LineCount);
    unsigned index = unsigned(first < 0 ? first + int(LineCount) : first);
    for (unsigned i = 1; i <= s.visibleLines; i++) {
        Font::DrawText(log.lines[index], textLeft, textSize * i, textSize, false);
        index = (index + 1) % LineCount;
    }
    Font::DrawText(CommandLineText(), textLeft, textSize * (s.visibleLines + 1), textSize, false);
    RenderState::SetColor(1, 1, 1, 1);
}
