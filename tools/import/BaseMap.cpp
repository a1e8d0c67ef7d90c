#include "BaseMap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "Noise.h"
#include "base/HeightTint.h"
#include "Textures.h"

namespace vimport {

using assetgen::Color;
using assetgen::Heightmap;
using assetgen::Image;
using assetgen::lerp;
using assetgen::smoothstep;
using assetgen::Vec3;

namespace {

const float kWater = HeightmapFormat::WaterHeight;  // an imported map keeps the default water level
const uint32_t kSeed = 1187;  // only for the grain of the colours

struct Surface {
    float height, gx, gz;  // world units, gradient per world unit
    float slope() const { return std::sqrt(gx * gx + gz * gz); }
    Vec3 normal() const { return assetgen::normalize({-gx, 1.0f, -gz}); }
};

// Height and gradient over a texel's footprint: central differences half a
// texel (at least half a sample) either side of its centre.
Surface surfaceAt(const Heightmap& map, float x, float z, float halfTexel) {
    const float e = std::max(0.5f, halfTexel);
    return {map.worldHeight(x, z), (map.worldHeight(x + e, z) - map.worldHeight(x - e, z)) / (2 * e),
            (map.worldHeight(x, z + e) - map.worldHeight(x, z - e)) / (2 * e)};
}

Color underWater(float height) {
    // Wet sand darkening into a blue-green deep.
    Color shallow{0.62f, 0.58f, 0.45f}, deep{0.16f, 0.27f, 0.30f};
    return lerp(shallow, deep, smoothstep(kWater - 0.3f, kWater - 6.0f, height));
}

Color groundColour(const Surface& s, const BaseMapStyle& style, float n) {
    Color grass = lerp(Color{0.30f, 0.46f, 0.17f}, Color{0.40f, 0.42f, 0.23f}, smoothstep(-0.6f, 0.6f, n));
    Color rock = lerp(Color{0.40f, 0.37f, 0.33f}, Color{0.56f, 0.53f, 0.49f}, 0.5f + 0.5f * n);
    Color sand{0.78f, 0.72f, 0.52f};
    Color snow{0.93f, 0.94f, 0.97f};
    if (s.height < kWater) return underWater(s.height);
    float rockW = smoothstep(0.75f, 1.2f, s.slope() + 0.1f * n);
    float snowW = smoothstep(style.snowLine, style.snowLine + 10.0f, s.height + 4.0f * n) *
                  (1.0f - smoothstep(0.35f, 0.6f, s.slope()));
    float sandW = 1.0f - smoothstep(kWater + 0.6f, kWater + 1.8f, s.height + 0.5f * n);
    Color c = lerp(grass, sand, sandW);
    c = lerp(c, snow, snowW);
    return lerp(c, rock, rockW);
}


// Kinds of ground by real heights and slopes. The widths of the blends are
// those seen from the air: a treeline is a band of a hundred metres or two,
// rock takes over between 30 and 45 degrees, permanent snow lies about 900 m
// above the trees on ground gentle enough to hold it.
Color metricColour(const Surface& s, const GroundMetres& m, float n, float n2) {
    if (s.height < kWater) return underWater(s.height);
    const double h = m.metresAt(s.height);
    const double metresUp = HeightmapFormat::SamplesPerWorldUnit * m.perSample;
    const float degrees = float(std::atan(s.slope() * metresUp / m.across) * 180 / M_PI);
    const float tree = float(treelineMetres(m.latitude, m.massElevation));
    Color forest = lerp(Color{0.13f, 0.25f, 0.11f}, Color{0.19f, 0.31f, 0.14f}, smoothstep(-0.5f, 0.5f, n2));
    Color meadow = lerp(Color{0.36f, 0.47f, 0.20f}, Color{0.47f, 0.50f, 0.27f}, smoothstep(-0.6f, 0.6f, n));
    Color alpine = lerp(Color{0.47f, 0.45f, 0.33f}, Color{0.55f, 0.52f, 0.44f}, 0.5f + 0.5f * n);
    Color rock = lerp(Color{0.40f, 0.37f, 0.33f}, Color{0.56f, 0.53f, 0.49f}, 0.5f + 0.5f * n);
    Color sand{0.78f, 0.72f, 0.52f};
    Color snow{0.93f, 0.94f, 0.97f};
    // Meadows in patches, more of them on flat valley floors and just below the treeline.
    float meadowW = 0.8f * smoothstep(-0.1f, 0.7f, n2 + 0.3f * (1 - smoothstep(2.0f, 8.0f, degrees)) +
                                                      0.6f * smoothstep(tree - 250, tree, float(h)));
    Color c = lerp(forest, meadow, meadowW);
    c = lerp(c, alpine, smoothstep(tree - 60, tree + 120, float(h) + 60 * n));
    float snowW = smoothstep(tree + 850, tree + 1050, float(h) + 80 * n) * (1 - smoothstep(30.0f, 40.0f, degrees));
    c = lerp(c, snow, snowW);
    c = lerp(c, rock, smoothstep(30.0f, 45.0f, degrees + 6 * n) * (1 - 0.7f * snowW));
    float sandW = (1 - smoothstep(1.5f, 4.0f, float(h) + 0.8f * n)) * (1 - smoothstep(6.0f, 12.0f, degrees));
    return lerp(c, sand, sandW);
}

}  // namespace

TintRange landRange(const Heightmap& map, const BaseMapStyle& style) {
    uint16_t lo = 65535, hi = 0;
    const bool masked = style.outside && style.outside->size() == map.samples.size();
    for (size_t i = 0; i < map.samples.size(); ++i) {
        const uint16_t v = map.samples[i];
        if (v <= assetgen::kWaterSample || (masked && (*style.outside)[i])) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    TintRange r;
    if (lo > hi) return r;  // no land at all: only water is painted
    r.land = true;
    r.low = lo / assetgen::kSamplesPerWorldUnit;
    r.high = hi / assetgen::kSamplesPerWorldUnit;
    if (style.metres && style.metres->perSample > 0)
        r.high = std::max(r.high, r.low + float(HeightTint::kLeastSpanMetres / style.metres->perSample /
                                                 assetgen::kSamplesPerWorldUnit));
    return r;
}

namespace {

// Land by its height, the sea as water, each times the light from the
// north-west; the part outside the data plain grey and unshaded.
Color dataColour(const Heightmap& map, float x, float z, float halfTexel, const TintRange& range, float f,
                 const std::vector<uint8_t>* outside) {
    const float h = map.worldHeight(x, z);
    if (h < kWater) return kWaterColour;
    const float shade = float(hillshadeAt(map, x, z, 2 * halfTexel, f, outside) / 255);
    const Color c = hypsometricTint(range.fraction(h));
    return {c.r * shade, c.g * shade, c.b * shade};
}

}  // namespace

const Color kWaterColour{HeightTint::kWater[0], HeightTint::kWater[1], HeightTint::kWater[2]};

Color hypsometricTint(double fraction) {
    const auto& stops = HeightTint::kStops;
    auto colour = [](const HeightTint::Stop& s) { return Color{s.r, s.g, s.b}; };
    const double t = std::clamp(std::isfinite(fraction) ? fraction : 0.0, 0.0, 1.0);
    for (size_t i = 1; i < std::size(stops); ++i)
        if (t <= stops[i].at)
            return lerp(colour(stops[i - 1]), colour(stops[i]),
                        float((t - stops[i - 1].at) / (stops[i].at - stops[i - 1].at)));
    return colour(stops[std::size(stops) - 1]);
}

double hillshade(const float w[9], double spacing, double azimuth, double altitude) {
    // Horn's gradient, as gdaldem takes it: rise toward the east and toward
    // the north, the middle row and column counted twice.
    const double east = ((w[2] + 2.0 * w[5] + w[8]) - (w[0] + 2.0 * w[3] + w[6])) / (8 * spacing);
    const double north = ((w[0] + 2.0 * w[1] + w[2]) - (w[6] + 2.0 * w[7] + w[8])) / (8 * spacing);
    const double az = azimuth * M_PI / 180, alt = altitude * M_PI / 180;
    // The ground's normal (-east, -north, 1) against the direction to the light.
    const double lit = (std::sin(alt) - std::cos(alt) * (east * std::sin(az) + north * std::cos(az))) /
                       std::sqrt(1 + east * east + north * north);
    return 1 + 254 * std::max(0.0, lit);
}

double hillshadeAt(const Heightmap& map, float x, float z, float spacing, float verticalScale,
                   const std::vector<uint8_t>* outside) {
    const float e = std::max(1.0f, spacing);
    const bool masked = outside && outside->size() == map.samples.size();
    const float centre = std::max(map.worldHeight(x, z), kWater);
    float w[9];
    for (int row = 0; row < 3; ++row)  // north (+z) first
        for (int col = 0; col < 3; ++col) {
            const float nx = x + (col - 1) * e, nz = z + (1 - row) * e;
            // The sea is flat at its surface: ground under it, at its own
            // height, would shade every shore as a cliff. Beyond the data
            // there is no ground: the data's edge is shaded as if level
            // there, not as a cliff down to what the map holds beyond it.
            float h = std::max(map.worldHeight(nx, nz), kWater);
            if (masked) {
                // Any of the samples the height is mixed from.
                const int x0 = std::clamp(int(std::floor(nx)), 0, map.size), x1 = std::min(x0 + 1, map.size);
                const int z0 = std::clamp(int(std::floor(nz)), 0, map.size), z1 = std::min(z0 + 1, map.size);
                const size_t w = size_t(map.side());
                if ((*outside)[z0 * w + x0] || (*outside)[z0 * w + x1] || (*outside)[z1 * w + x0] ||
                    (*outside)[z1 * w + x1])
                    h = centre;
            }
            w[row * 3 + col] = (h - kWater) * verticalScale;
        }
    return hillshade(w, e);
}

double treelineMetres(double latitude, double massElevation) {
    // Where forests end on a lone mountain rising from sea level, by
    // latitude; high land around lifts the treeline (the mass-elevation
    // effect), by about 0.4 m for each metre of the land's mean height. So
    // the White Mountains (44 N, mean 550 m) get about 1600 m, the Alps
    // (46 N, mean 1800 m) about 2000 m, the Andes' tropics over 4000 m.
    static const double table[][2] = {{0, 3000}, {20, 3000}, {30, 2700}, {40, 1900}, {46, 1250},
                                      {55, 800}, {62, 600}, {68, 300}, {72, 0}, {90, 0}};
    const double lift = 0.4 * std::max(0.0, massElevation);
    const double a = std::min(90.0, std::fabs(latitude));
    for (size_t i = 1; i < std::size(table); ++i)
        if (a <= table[i][0]) {
            double t = (a - table[i - 1][0]) / (table[i][0] - table[i - 1][0]);
            double lone = table[i - 1][1] + t * (table[i][1] - table[i - 1][1]);
            return lone > 0 ? lone + lift : 0;
        }
    return 0;
}

Color ColourRamp::at(double metres) const {
    if (stops.empty()) return {};
    if (metres <= stops.front().metres) return stops.front().colour;
    // The first stop at or above the height: a ramp may hold many thousands
    // of entries, and every texel looks one up.
    auto above = std::lower_bound(stops.begin() + 1, stops.end(), metres,
                                  [](const Stop& s, double m) { return s.metres < m; });
    if (above == stops.end()) return stops.back().colour;
    const Stop &a = *(above - 1), &b = *above;
    // Halved, so that stops as far apart as -1e308 and 1e308 give a finite
    // span instead of infinity (and inf / inf, a black texel).
    const double span = b.metres / 2 - a.metres / 2;
    float t = span > 0 ? float((metres / 2 - a.metres / 2) / span) : 1.0f;
    return lerp(a.colour, b.colour, std::clamp(t, 0.0f, 1.0f));
}

bool parseColourRamp(const std::string& text, double minMetres, double maxMetres, ColourRamp& ramp,
                     std::string& error) {
    ramp.stops.clear();
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        for (char& c : line)
            if (c == ',' || c == '\t' || c == ':' || c == '\r') c = ' ';
        std::istringstream words(line);
        std::string key;
        if (!(words >> key) || key[0] == '#') continue;
        auto bad = [&](const std::string& why) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        };
        double rgb[3];
        for (double& v : rgb)
            if (!(words >> v) || v < 0 || v > 255) return bad("needs an elevation and three colour values 0 .. 255");
        if (key == "nv" || key == "NV") continue;  // voids are filled before painting
        bool percent = key.back() == '%';
        if (percent) key.pop_back();
        char* end = nullptr;
        double metres = std::strtod(key.c_str(), &end);
        if (key.empty() || *end != '\0' || !std::isfinite(metres))
            return bad("'" + key + "' is not an elevation (metres, a percentage or nv)");
        if (percent) metres = minMetres + metres / 100 * (maxMetres - minMetres);
        if (!std::isfinite(metres))
            return bad("'" + key + "%' puts the entry beyond any elevation");
        ramp.stops.push_back({metres, Color{float(rgb[0] / 255), float(rgb[1] / 255), float(rgb[2] / 255)}});
    }
    if (ramp.stops.empty()) {
        error = "holds no colour entries";
        return false;
    }
    std::stable_sort(ramp.stops.begin(), ramp.stops.end(),
                     [](const ColourRamp::Stop& a, const ColourRamp::Stop& b) { return a.metres < b.metres; });
    return true;
}

Image paintBaseMap(const Heightmap& map, int size, const BaseMapStyle& style, const ProgressFn& progress) {
    Image img(size, size, 3);
    const Vec3 sun = assetgen::sunDirection();
    // Light and shadows as the viewer shows the heights: stretched by F. A
    // ray over heights stretched by F climbs as one over the samples climbs
    // 1/F as steeply.
    const float f = style.verticalScale > 0 ? style.verticalScale : 1.0f;
    const Vec3 shadowSun = f == 1.0f ? sun : assetgen::normalize({sun.x, sun.y / f, sun.z});
    const float cell = float(map.size) / size;
    const bool dataLook = style.look == Look::Data && !style.ramp;
    const TintRange range = dataLook ? landRange(map, style) : TintRange{};
    for (int j = 0; j < size; ++j) {
        for (int i = 0; i < size; ++i) {
            float x = (i + 0.5f) * cell, z = (j + 0.5f) * cell;
            const int sx = std::clamp(int(std::lround(x)), 0, map.size), sz = std::clamp(int(std::lround(z)), 0, map.size);
            const bool outside =
                style.outside && !style.outside->empty() && (*style.outside)[size_t(sz) * map.side() + sx];
            Color c;
            if (dataLook) {
                // The hillshade is the whole light; the part outside the
                // data is not terrain and gets none.
                const bool lake = style.lakes && style.lakes->size() == map.samples.size() &&
                                  (*style.lakes)[size_t(sz) * map.side() + sx];
                c = outside ? Color{0.5f, 0.5f, 0.5f}
                    : lake  ? kWaterColour
                            : dataColour(map, x, z, cell / 2, range, f, style.outside);
                uint8_t* px = img.at(i, j);
                px[0] = assetgen::toByte(c.r);
                px[1] = assetgen::toByte(c.g);
                px[2] = assetgen::toByte(c.b);
                continue;
            }
            Surface s = surfaceAt(map, x, z, cell / 2);
            float n = assetgen::fbm(kSeed, x / 24.0f, z / 24.0f, 4);
            if (outside)
                c = Color{0.5f, 0.5f, 0.5f};  // not terrain: a plain grey, unshaded below
            else if (style.ramp)
                c = style.ramp->at(style.metres ? style.metres->metresAt(s.height) : s.height);
            else if (style.metres)
                c = metricColour(s, *style.metres, n, assetgen::fbm(kSeed + 2, x / 40.0f, z / 40.0f, 4));
            else
                c = groundColour(s, style, n);
            const Vec3 normal = assetgen::normalize({-s.gx * f, 1.0f, -s.gz * f});
            float lit = std::fmax(0.0f, dot(normal, sun)) * assetgen::sunVisibility(map, x, z, s.height, shadowSun);
            float light = 0.5f + 0.9f * lit;
            uint8_t* px = img.at(i, j);
            px[0] = assetgen::toByte(c.r * light);
            px[1] = assetgen::toByte(c.g * light);
            px[2] = assetgen::toByte(c.b * light);
        }
        if (progress && (j % 64 == 63 || j == size - 1)) progress("painting the base map", double(j + 1) / size);
    }
    return img;
}

Image northUp(const Image& baseMap) {
    Image out(baseMap.width, baseMap.height, baseMap.channels);
    const size_t row = size_t(baseMap.width) * baseMap.channels;
    for (int j = 0; j < baseMap.height; ++j)
        std::copy_n(baseMap.at(0, j), row, out.at(0, baseMap.height - 1 - j));
    return out;
}

int defaultBaseMapSize(int mapSize) { return std::clamp(mapSize, 512, 4096); }

}  // namespace vimport
