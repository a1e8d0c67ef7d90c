// The FPS figure (mean frame rate over just over a second) and its line in
// the top-left corner of the overlay.
#include <cstdio>
#include <string>

#include "app/AppState.h"
#include "app/Overlay.h"
#include "render/Font.h"

namespace {

struct FpsState {
    Timer timer;
    bool started = false;
    float frames = 0;
    float fps = 0;
    char text[80] = "Fps: measuring";
    // What DrawText is given, with room for any text of `text`, so that the
    // per-frame draw allocates nothing.
    std::string drawn = std::string(sizeof text, '\0');
};

FpsState& fpsState() {
    static FpsState state;
    return state;
}

}  // namespace

void updateFps() {
    FpsState& s = fpsState();
    if (!s.started) {
        s.timer.reset();
        s.started = true;
    }
    s.frames += 1;
    if (s.timer.elapsed() > 1.0f) {
        s.fps = s.frames / s.timer.tick();
        s.frames = 0;
    }
}

void drawFpsLine() {
    FpsState& s = fpsState();
    if (AppState.drawFps)
        std::snprintf(s.text, sizeof s.text, "Fps: %.2f   Tris: %d  (%.2f MTri/s)", double(s.fps),
                      AppState.triangleCount, double(AppState.triangleCount * s.fps / 1000000));
    s.drawn.assign(s.text);
    Font::DrawText(s.drawn, 0.5f, 0.5f, 2.0f, false);
}

float currentFps() { return fpsState().fps; }

const char* fpsText() { return fpsState().text; }
