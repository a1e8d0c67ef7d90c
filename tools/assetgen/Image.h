#pragma once
// Plain pixel containers shared by every generator: 8-bit images with one to
// four channels, rows top to bottom, and a float RGB(A) working image.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace assetgen {

struct Image {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<uint8_t> pixels;

    Image() = default;
    Image(int w, int h, int c) : width(w), height(h), channels(c), pixels(size_t(w) * h * c, 0) {}
    uint8_t* at(int x, int y) { return &pixels[(size_t(y) * width + x) * channels]; }
    const uint8_t* at(int x, int y) const { return &pixels[(size_t(y) * width + x) * channels]; }
};

struct Color {
    float r = 0, g = 0, b = 0, a = 1;
};

inline float clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }
inline uint8_t toByte(float v) { return uint8_t(std::lround(clamp01(v) * 255.0f)); }
inline float lerp(float a, float b, float t) { return a + (b - a) * t; }
inline Color lerp(const Color& a, const Color& b, float t) {
    return {lerp(a.r, b.r, t), lerp(a.g, b.g, t), lerp(a.b, b.b, t), lerp(a.a, b.a, t)};
}
inline float smoothstep(float e0, float e1, float x) {
    float t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3.0f - 2.0f * t);
}

inline void putRGBA(Image& img, int x, int y, const Color& c) {
    uint8_t* p = img.at(x, y);
    p[0] = toByte(c.r);
    p[1] = toByte(c.g);
    p[2] = toByte(c.b);
    p[3] = toByte(c.a);
}

// Halves an RGBA image with a 2x2 box filter (a side of 1 stays 1).
Image downsample(const Image& src);

}  // namespace assetgen
