// The small fixed textures: detail noise, water normals, the debug sphere and
// the console background.
#include <cmath>

#include "Noise.h"
#include "Textures.h"

namespace assetgen {

Image detailNoise(int size, uint32_t seed) {
    // Periodic lattices (period divides the image) make the texture tile.
    Image img(size, size, 1);
    const int period = 8;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float u = float(x) * period / size, v = float(y) * period / size;
            float n = fbm(seed + 61, u, v, 5, 0.55f, period);
            float fine = gradientNoise(seed + 67, u * 16.0f, v * 16.0f, period * 16);
            img.at(x, y)[0] = toByte(0.5f + 0.45f * n + 0.08f * fine);
        }
    return img;
}

Image waterNormals(int size, uint32_t seed) {
    const int period = 4;
    std::vector<float> h(size_t(size) * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float u = float(x) / size, v = float(y) / size;
            // Long swells with whole numbers of waves per tile, plus ripples.
            float swell = 0.5f * std::sin(6.2831853f * (3 * u + 1 * v)) + 0.35f * std::sin(6.2831853f * (-2 * u + 4 * v));
            float ripple = fbm(seed + 71, u * period, v * period, 5, 0.5f, period);
            h[size_t(y) * size + x] = 0.25f * swell + ripple;
        }
    Image img(size, size, 4);
    const float strength = size / 48.0f;
    auto H = [&](int x, int y) { return h[size_t((y + size) % size) * size + (x + size) % size]; };
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float dx = (H(x + 1, y) - H(x - 1, y)) * 0.5f * strength;
            float dy = (H(x, y + 1) - H(x, y - 1)) * 0.5f * strength;
            Vec3 n = normalize({-dx, -dy, 1.0f});
            putRGBA(img, x, y, {0.5f + 0.5f * n.x, 0.5f + 0.5f * n.y, 0.5f + 0.5f * n.z, 1.0f});
        }
    return img;
}

Image sphereSprite(int size) {
    Image img(size, size, 4);
    const float c = size * 0.5f, r = size * 0.5f - 2.0f;
    const Vec3 light = normalize({-0.4f, -0.5f, 0.77f});
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float px = (x + 0.5f - c) / r, py = (y + 0.5f - c) / r;
            float d = std::sqrt(px * px + py * py);
            float alpha = clamp01((1.0f - d) * r / 1.5f + 0.5f);  // 0.5 exactly on the circle
            float pz = std::sqrt(std::fmax(0.0f, 1.0f - d * d));
            float shade = 0.55f + 0.45f * std::fmax(0.0f, dot({px, py, pz}, light));
            putRGBA(img, x, y, {shade, shade, shade, alpha});
        }
    return img;
}

Image consolePanel(int size, uint32_t seed) {
    // Dark and calm so that the console's light cyan text stays readable
    // when the panel is blended at 80 per cent over the scene.
    Image img(size, size, 4);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float v = float(y) / (size - 1);
            Color c = lerp(Color{0.07f, 0.10f, 0.17f}, Color{0.03f, 0.05f, 0.10f}, v);
            float n = 0.012f * fbm(seed + 81, x / 32.0f, y / 32.0f, 3);
            int edge = std::min(std::min(x, y), std::min(size - 1 - x, size - 1 - y));
            float rim = edge < 2 ? 1.0f : std::exp(-(edge - 2) / 3.0f) * 0.35f;
            c = lerp(c, Color{0.22f, 0.36f, 0.52f}, rim);
            putRGBA(img, x, y, {c.r + n, c.g + n, c.b + n, 1.0f});
        }
    return img;
}

}  // namespace assetgen
