#pragma once
// Reading back what an overlay drew: a frame is cleared to black, drawn
// inside the overlay projection, and sampled in overlay coordinates.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <vector>

#include "app/Overlay.h"
#include "render/GL.h"

namespace screen {

struct Pixel {
    int r = 0, g = 0, b = 0;
};

inline std::ostream& operator<<(std::ostream& out, const Pixel& p) {
    return out << "(" << p.r << ", " << p.g << ", " << p.b << ")";
}

inline bool near(const Pixel& a, const Pixel& b, int tolerance = 2) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

template <typename Draw>
void frame(Draw draw) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    begin2D();
    draw();
    end2D();
    glFinish();
}

// The window pixel under overlay point (x, y); (0, 0) is the top left.
inline Pixel at(float x, float y) {
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    int px = int(x / 100 * viewport[2]);
    int py = viewport[3] - 1 - int(y / 100 * viewport[3]);
    unsigned char rgba[4];
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(px, py, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return {rgba[0], rgba[1], rgba[2]};
}

// The whole back buffer as RGB rows, bottom row first.
inline std::vector<unsigned char> windowRgb() {
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    std::vector<unsigned char> out(size_t(viewport[2]) * size_t(viewport[3]) * 3);
    glFinish();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, viewport[2], viewport[3], GL_RGB, GL_UNSIGNED_BYTE, out.data());
    return out;
}

// Colour c at `alpha` over black.
inline Pixel blended(float r, float g, float b, float alpha) {
    return {int(r * alpha * 255 + 0.5f), int(g * alpha * 255 + 0.5f), int(b * alpha * 255 + 0.5f)};
}

}  // namespace screen
