// The sky cube: every texel is a function of its direction only, so faces
// meet without seams whatever their orientation.
#include <cmath>

#include "Noise.h"
#include "Textures.h"

namespace assetgen {

// A zero vector comes back unchanged, which avoids a division by zero.
Vec3 normalize(Vec3 v) {
    float l = std::sqrt(dot(v, v));
    return l > 0 ? Vec3{v.x / l, v.y / l, v.z / l} : v;
}

Vec3 sunDirection() { return normalize({0.8f, 0.45f, 0.35f}); }

namespace {

const Color kHorizon{0.53f, 0.75f, 0.99f};  // the viewer's fog colour, so land fades into the sky
const Color kZenith{0.16f, 0.36f, 0.80f};
const Color kBelow{0.40f, 0.47f, 0.56f};
const Color kSunGlow{1.0f, 0.88f, 0.66f};
const Color kSun{1.0f, 0.98f, 0.92f};

Color add(Color c, Color d, float k) { return {c.r + d.r * k, c.g + d.g * k, c.b + d.b * k, 1}; }

// Returns cloud cover from 0 to 0.9. The scale k grows toward the horizon, so clouds there look
// smaller and closer together; the 0.12 keeps k below about 8.4.
float cloudDensity(Vec3 d, float sunAngle, uint32_t seed) {
    if (d.y <= 0.0f) return 0.0f;
    // Project onto a flat cloud deck above the viewer.
    float k = 1.0f / (d.y + 0.12f);
    float n = fbm(seed + 101, d.x * k * 1.3f, d.z * k * 1.3f, 6, 0.55f);
    float density = smoothstep(-0.02f, 0.38f, n);
    density *= smoothstep(0.03f, 0.25f, d.y);        // thin out toward the horizon
    density *= smoothstep(0.06f, 0.30f, sunAngle);   // keep the sun clear
    return density * 0.9f;
}

}  // namespace

// Layers are applied back to front: sky gradient, sun glow, clouds, then the sun's disc. Sums may
// pass 1 along the way and are clamped only at the end.
Color skyColour(Vec3 dir, uint32_t seed) {
    Vec3 d = normalize(dir);
    // Both branches give exactly kHorizon at d.y = 0, so no line shows where they meet.
    Color c = d.y >= 0 ? lerp(kHorizon, kZenith, std::pow(d.y, 0.6f))
                       : lerp(kHorizon, kBelow, smoothstep(0.0f, 0.3f, -d.y));
    // Rounding can push the dot product of two unit vectors just past 1, where acos would return
    // NaN.
    float sunAngle = std::acos(std::fmax(-1.0f, std::fmin(1.0f, dot(d, sunDirection()))));
    float glow = 0.30f * std::exp(-sunAngle / 0.10f) + 0.12f * std::exp(-sunAngle / 0.6f);
    c = add(c, kSunGlow, glow);

    float density = cloudDensity(d, sunAngle, seed);
    if (density > 0) {
        float shade = 0.5f + 0.5f * fbm(seed + 202, d.x * 6.0f, d.z * 6.0f, 3);  // darker undersides
        Color cloud = lerp(Color{0.70f, 0.73f, 0.80f}, Color{0.93f, 0.93f, 0.94f}, shade);
        c = lerp(c, cloud, density);
    }
    // The reversed edges make the step fall with the angle: full sun up to 0.020 radians, none
    // from 0.026 on.
    c = lerp(c, kSun, smoothstep(0.026f, 0.020f, sunAngle));
    return {clamp01(c.r), clamp01(c.g), clamp01(c.b), 1};
}

// The half-texel offset samples texel centres: at size 4, s = 0 gives -0.75 and s = 3 gives 0.75.
// The result is not unit length; skyColour normalises it.
Vec3 cubeTexelDirection(CubeFace face, float s, float t, int size) {
    float sp = 2.0f * (s + 0.5f) / size - 1.0f;
    float tp = 2.0f * (t + 0.5f) / size - 1.0f;
    switch (face) {
        case CubeFace::PosX: return {1, -tp, -sp};
        case CubeFace::NegX: return {-1, -tp, sp};
        case CubeFace::PosY: return {sp, 1, tp};
        case CubeFace::NegY: return {sp, -1, -tp};
        case CubeFace::PosZ: return {sp, -tp, 1};
        case CubeFace::NegZ: return {-sp, -tp, -1};
    }
    return {0, 0, 1};
}

std::vector<Image> skyFaces(int size, uint32_t seed) {
    std::vector<Image> faces;
    // The faces come out in kSliceOrder, and makeDdsCube stores them in the order it receives
    // them, so this loop settles the slice order of the cube map.
    for (CubeFace face : kSliceOrder) {
        Image img(size, size, 4);
        for (int t = 0; t < size; ++t)
            for (int s = 0; s < size; ++s)
                putRGBA(img, s, t, skyColour(cubeTexelDirection(face, float(s), float(t), size), seed));
        faces.push_back(std::move(img));
    }
    return faces;
}

}  // namespace assetgen
