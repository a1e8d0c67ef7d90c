#include "FirstView.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "BaseMap.h"
#include "Textures.h"
#include "base/VerticalMapping.h"

namespace vimport {

using assetgen::Heightmap;

namespace {

const double kDegrees = 180 / M_PI;
const double kHalfFieldOfView = 22.5;  // the viewer's vertical field of view is 45 degrees
const double kLookDown = 12;           // degrees from the camera down to the relief's middle
const int kHeadings = 16;
const uint16_t kAboveWater = uint16_t(HeightmapFormat::WaterSample) + 1;

// Heights as the viewer shows them: stretched by F about the water level.
struct Ground {
    const Heightmap& map;
    VerticalMapping<double> heights;
    double metresAcross = 0;  // 0: unknown
    double of(uint16_t sample) const { return heights.exactWorldOfSample(sample); }
    double at(double x, double z) const { return heights.exactWorld(map.worldHeight(float(x), float(z))); }
};

// The relief to frame: the highest point of the 3 x 3 block of cells (each
// about N / 16 wide) whose heights span the most.
struct Relief {
    double x = 0, z = 0;        // map coordinates of the highest point
    double top = 0, bottom = 0; // world units
    double radius = 1;          // half the block's width
    int span = 0;               // the block's span in samples
};

// The highest point of the block of 3 x 3 cells around cell (i, j) and
// the block's span.
Relief reliefOfBlock(const Ground& ground, int i, int j, int cell, int span) {
    const Heightmap& map = ground.map;
    const int n = map.size;
    Relief r;
    r.top = -1;
    const int x0 = std::max(0, (i - 1) * cell), x1 = std::min(n, (i + 2) * cell);
    const int z0 = std::max(0, (j - 1) * cell), z1 = std::min(n, (j + 2) * cell);
    for (int z = z0; z <= z1; ++z)
        for (int x = x0; x <= x1; ++x)
            if (ground.of(map.at(x, z)) > r.top) {
                r.top = ground.of(map.at(x, z));
                r.x = x;
                r.z = z;
            }
    r.bottom = r.top - HeightmapFormat::worldHeight(double(std::max(span, 0))) * ground.heights.verticalScale;
    r.radius = 1.5 * cell;
    r.span = std::max(span, 0);
    return r;
}

// The relief worth a look: the block whose heights span the most first, then
// up to three more blocks apart from it and each other that span at least
// 60 % of it (a summit on the raster's edge is seen only against what lies
// beyond the data; another nearly as high may be seen whole).
std::vector<Relief> findReliefs(const Ground& ground) {
    const Heightmap& map = ground.map;
    const int n = map.size, cell = std::max(1, n / 16), cells = n / cell;
    std::vector<uint16_t> lo(size_t(cells) * cells, 65535), hi(size_t(cells) * cells, 0);
    for (int z = 0; z <= n; ++z)
        for (int x = 0; x <= n; ++x) {
            size_t c = size_t(std::min(z / cell, cells - 1)) * cells + std::min(x / cell, cells - 1);
            // Only land is relief to look at: a coast (or the sea floor
            // around a raster that is not square) is not a mountain.
            const uint16_t v = map.at(x, z);
            if (v < kAboveWater) continue;
            lo[c] = std::min(lo[c], v);
            hi[c] = std::max(hi[c], v);
        }
    struct Block {
        int i, j, span, top;
    };
    std::vector<Block> blocks;
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i) {
            int blockLo = 65535, blockHi = 0;
            for (int dj = -1; dj <= 1; ++dj)
                for (int di = -1; di <= 1; ++di) {
                    int a = std::clamp(i + di, 0, cells - 1), b = std::clamp(j + dj, 0, cells - 1);
                    blockLo = std::min<int>(blockLo, lo[size_t(b) * cells + a]);
                    blockHi = std::max<int>(blockHi, hi[size_t(b) * cells + a]);
                }
            blocks.push_back({i, j, blockHi - blockLo, blockHi});
        }
    // Equal spans (a flat map): the higher block; then the first.
    std::stable_sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) {
        return a.span != b.span ? a.span > b.span : a.top > b.top;
    });
    std::vector<Relief> reliefs;
    std::vector<Block> chosen;
    for (const Block& b : blocks) {
        if (chosen.size() == 4) break;
        if (!chosen.empty() && (b.span <= 0 || b.span < 0.6 * chosen.front().span)) break;
        bool apart = true;
        for (const Block& c : chosen) apart &= std::max(std::abs(b.i - c.i), std::abs(b.j - c.j)) >= 3;
        if (!apart) continue;
        // Blocks that share their highest point are one relief.
        const Relief r = reliefOfBlock(ground, b.i, b.j, cell, b.span);
        for (const Relief& o : reliefs) apart &= std::max(std::fabs(r.x - o.x), std::fabs(r.z - o.z)) >= 3 * cell;
        if (!apart) continue;
        chosen.push_back(b);
        reliefs.push_back(r);
    }
    return reliefs;
}

// How far the camera can step back from (x, z) against the direction
// (dx, dz) and stay at least `margin` inside the map.
double roomBehind(const Heightmap& map, double x, double z, double dx, double dz, double margin) {
    double room = HUGE_VAL;
    auto limit = [&](double p, double d) {
        if (d > 1e-9) room = std::min(room, (p - margin) / d);
        if (d < -1e-9) room = std::min(room, (map.size - margin - p) / -d);
    };
    limit(x, dx);
    limit(z, dz);
    return std::max(0.0, room);
}

// What the picture from a pose shows, as shares of the ground in it (the
// sky left out): one ray for each of nine columns across it, each ground
// point along the ray counted for the part of the column it fills that no
// nearer ground hides, times its distance.
struct View {
    double data = 0;    // land and sea of the data; the rest lies outside it or beyond the map
    double relief = 0;  // 0 .. 1: how much the light on the land in view varies
    double coast = 0;   // 0 .. 1: land and sea both fill a good part of the picture (a quarter each for 1)
};

View viewFrom(const Ground& ground, const std::vector<uint8_t>* outside, double cx, double cy, double cz,
              double heading, double pitch) {
    const Heightmap& map = ground.map;
    const bool masked = outside && outside->size() == map.samples.size();
    const double water = ground.heights.water;
    const double bottom = pitch - kHalfFieldOfView, top = pitch + kHalfFieldOfView;
    // About 512 steps across the map along each ray, and never under half a
    // sample.
    const double stepsAcross = 512;
    const double step = std::max(0.5, map.size / stepsAcross);
    const int rays = 9;
    // The viewer's 4:3 window: about 29 degrees either side of the middle.
    const double halfWidth = 27;
    enum Kind { Land, Sea, Beyond };
    double shares[3] = {0, 0, 0};
    double shadeWeight = 0, shadeSum = 0, shadeSquares = 0;
    for (int r = 0; r < rays; ++r) {
        const double a = (heading - halfWidth + 2 * halfWidth * r / (rays - 1)) / kDegrees;
        const double dx = std::sin(a), dz = std::cos(a);
        double seen = bottom;  // the highest angle taken, in degrees
        Kind last = Land;
        for (double t = step; t <= map.size && seen < top; t += step) {
            const double px = cx + dx * t, pz = cz + dz * t;
            Kind kind = Beyond;
            double h = water;
            if (px >= 0 && pz >= 0 && px <= map.size && pz <= map.size) {
                const size_t i = size_t(std::lround(pz)) * map.side() + size_t(std::lround(px));
                const double g = ground.at(px, pz);
                kind = masked && (*outside)[i] ? Beyond : g < water ? Sea : Land;
                h = std::max(g, water);  // the water's surface is what is seen over the sea
            }
            // Past the data's edge the water goes on: beyond a sea it looks
            // as the sea, beyond land as what it is, nothing of the data.
            if (kind == Beyond && last == Sea) kind = Sea;
            if (kind != Beyond) last = kind;
            const double angle = std::atan2(h - cy, t) * kDegrees;
            if (angle <= seen) continue;  // hidden by nearer ground, or below the picture
            // The part of the column it fills, times how far it lies: the
            // near slope fills much of the picture but shows little of the
            // map, the land beyond it most of what the map holds.
            const double span = (std::min(angle, top) - seen) * t;
            seen = std::min(angle, top);
            shares[kind] += span;
            if (kind == Land) {
                const double shade =
                    hillshadeAt(map, float(px), float(pz), float(step), float(ground.heights.verticalScale)) / 255;
                shadeWeight += span;
                shadeSum += span * shade;
                shadeSquares += span * shade * shade;
            }
        }
    }
    View v;
    const double all = shares[Land] + shares[Sea] + shares[Beyond];
    if (all <= 0) return v;
    v.data = (shares[Land] + shares[Sea]) / all;
    if (shadeWeight > 0) {
        const double mean = shadeSum / shadeWeight;
        const double spread = std::sqrt(std::max(0.0, shadeSquares / shadeWeight - mean * mean));
        // A spread of 0.15 in the light (of 0 .. 1) is relief that reads well.
        v.relief = std::min(1.0, spread / 0.15) * (shares[Land] / all);
    }
    v.coast = std::min(1.0, 4 * std::min(shares[Land], shares[Sea]) / all);
    return v;
}

// What a view is worth beyond its room and height: the data, not what lies
// beyond it; relief to read; and on a coast, the coast.
double viewScore(const View& v, bool coastal) { return 4 * v.data + 1.5 * v.relief + (coastal ? 1.5 * v.coast : 0); }

// What every pose of one map is judged by.
struct Scene {
    const std::vector<uint8_t>* outside = nullptr;  // 1 for each sample beyond the data
    bool coastal = false;                           // the data holds both land and sea
    double lightHeading = 0;                        // where the base map's light comes from
};

struct Candidate {
    Pose pose;
    double score = -HUGE_VAL;
};

// The lowest camera height at (cx, cz) from which the line to the target
// clears the ground by `clearance` everywhere on the way.
double clearSightHeight(const Ground& ground, double cx, double cz, double tx, double ty, double tz,
                        double clearance) {
    double y = ground.at(cx, cz) + clearance;
    const double length = std::hypot(tx - cx, tz - cz);
    const int steps = std::max(8, int(length));
    for (int s = 0; s < steps * 97 / 100; ++s) {
        double t = double(s) / steps;
        double below = ground.at(cx + (tx - cx) * t, cz + (tz - cz) * t) + clearance;
        y = std::max(y, (below - ty * t) / (1 - t));
    }
    return y;
}

// The light the base map is painted with: from the side its shadows show
// the relief; looked into, the picture holds only the slopes turned away
// from it, dark.
double sideLight(double heading, double lightHeading) {
    const double c = std::cos((heading - lightHeading) / kDegrees);
    return 1 - std::fabs(c) - std::max(0.0, c);
}

// As a person would stand on the map: about 1.5 km from the summit (at
// least 6 samples, on a coarse map) and 100 m above it, where the line to it
// is clear, looking down enough that the summit lies above the picture's
// middle, its valleys below, and the horizon in the upper third.
Candidate atHumanScale(const Ground& ground, const Relief& r, double heading, const Scene& scene) {
    const Heightmap& map = ground.map;
    const double dx = std::sin(heading / kDegrees), dz = std::cos(heading / kDegrees);
    const double perMetre = 1 / ground.metresAcross;  // world units a metre, across and (near enough) up
    const double margin = std::max(1.0, map.size / 64.0);
    const double wanted = std::min(std::max(1500 * perMetre, 6.0), map.size / 3.0);
    const double distance = std::min(wanted, roomBehind(map, r.x, r.z, dx, dz, margin));
    Candidate c;
    if (distance < 1) return c;
    const double cx = r.x - dx * distance, cz = r.z - dz * distance;
    const double planned = r.top + 100 * perMetre;
    const double clearance = std::max(0.2, 20 * perMetre);
    const double cy = std::max(planned, clearSightHeight(ground, cx, cz, r.x, r.top, r.z, clearance));
    const double toSummit = std::atan2(cy - r.top, distance) * kDegrees;
    // Half the vertical field of view is 22.5 degrees: a pitch of 10 to 20
    // degrees down puts the horizon 10 to 20 degrees above the middle.
    const double pitch = -std::clamp(toSummit + 6, 10.0, 20.0);
    c.pose = {cx - map.size / 2.0, cy, cz - map.size / 2.0, heading, pitch};
    // Over the sea the water is the ground one flies above.
    const double aboveGround = (cy - std::max(ground.at(cx, cz), ground.heights.water)) / perMetre;
    const double inside = std::min({cx, cz, map.size - cx, map.size - cz}) / (map.size / 8.0);
    const View view = viewFrom(ground, scene.outside, cx, cy, cz, heading, pitch);
    c.score = 2 * distance / wanted + viewScore(view, scene.coastal) + std::min(1.0, inside) +
              0.5 * sideLight(heading, scene.lightHeading) - 2 * std::max(0.0, aboveGround - 600) / 400;
    return c;
}

Candidate fromHeading(const Ground& ground, const Relief& r, double heading, const Scene& scene) {
    const Heightmap& map = ground.map;
    const double dx = std::sin(heading / kDegrees), dz = std::cos(heading / kDegrees);
    const double margin = std::max(1.0, map.size / 32.0);
    // Far enough that the block fills most of the picture's width (a 60
    // degree field across), and a sixth of the map at least, so that small
    // peaks are seen in their setting.
    const double wanted = std::max(1.5 * r.radius / std::tan(30 / kDegrees), map.size / 6.0);
    const double distance = std::min(wanted, roomBehind(map, r.x, r.z, dx, dz, margin));
    Candidate c;
    if (distance < 1) return c;
    const double cx = r.x - dx * distance, cz = r.z - dz * distance;
    const double ty = (r.top + r.bottom) / 2;
    // Above the summit, so that it is seen against lower ground or the sky
    // and its own flank cannot rise into the picture as a wall.
    const double planned =
        std::max(ty + distance * std::tan(kLookDown / kDegrees), r.top + 0.15 * (r.top - r.bottom) + 1);
    const double clearance = std::max(1.0, (r.top - r.bottom) * 0.05);
    // The summit in sight is enough: the slopes below it may hide behind
    // nearer ridges, as they do from any real viewpoint.
    const double cy = std::max(planned, clearSightHeight(ground, cx, cz, r.x, r.top, r.z, clearance));
    const double down = std::atan2(cy - ty, distance) * kDegrees;
    // The relief a third of the way from the middle to the bottom.
    const double pitch = -(down - kHalfFieldOfView / 3);
    c.pose = {cx - map.size / 2.0, cy, cz - map.size / 2.0, heading, pitch};
    // Standing well inside keeps the map's edge out of the sides of the picture.
    const double inside = std::min({cx, cz, map.size - cx, map.size - cz}) / (map.size / 8.0);
    const View view = viewFrom(ground, scene.outside, cx, cy, cz, heading, pitch);
    c.score = 2 * distance / wanted + viewScore(view, scene.coastal) + std::min(1.0, inside) +
              0.5 * sideLight(heading, scene.lightHeading) - 2 * (cy - planned) / distance;
    return c;
}

}  // namespace

Pose frameRelief(const Heightmap& map, double verticalScale, double metresAcross,
                 const std::vector<uint8_t>* outside, double lightHeading) {
    const Ground ground{map, {verticalScale, 1}, metresAcross > 0 ? metresAcross : 0};
    Scene scene;
    if (std::isfinite(lightHeading)) {
        scene.lightHeading = lightHeading;
    } else {
        const assetgen::Vec3 sun = assetgen::sunDirection();
        scene.lightHeading = std::atan2(sun.x, sun.z) * kDegrees;
    }
    scene.outside = outside && outside->size() == map.samples.size() ? outside : nullptr;
    bool land = false, sea = false;
    for (size_t i = 0; i < map.samples.size() && !(land && sea); ++i) {
        if (scene.outside && (*scene.outside)[i]) continue;
        (map.samples[i] < HeightmapFormat::WaterSample ? sea : land) = true;
    }
    scene.coastal = land && sea;
    const std::vector<Relief> reliefs = findReliefs(ground);
    Candidate best;
    for (const Relief& relief : reliefs) {
        // The most prominent relief first: another is taken only for a
        // better view of it.
        const double prominence = reliefs.front().span > 0 ? 2.0 * relief.span / reliefs.front().span : 2.0;
        for (int h = 0; h < kHeadings; ++h) {
            const double heading = 360.0 * h / kHeadings;
            Candidate c = ground.metresAcross > 0 ? atHumanScale(ground, relief, heading, scene)
                                                  : fromHeading(ground, relief, heading, scene);
            c.score += prominence;
            if (c.score > best.score) best = c;
        }
    }
    if (best.score == -HUGE_VAL) {
        // A map too small to step back in: over its middle, looking north.
        best.pose = {0, ground.at(map.size / 2.0, map.size / 2.0) + 2.0, 0, 0, -30};
    }
    return best.pose;
}

double fogDensity(const Heightmap& map, const Pose& pose, double metresAcross) {
    const double half = map.size / 2.0;
    double far = 0;
    for (double cx : {-half, half})
        for (double cz : {-half, half}) far = std::max(far, std::hypot(cx - pose.x, cz - pose.z));
    // exp(-0.8^2) = 0.53 of the colour left at the far corner.
    double density = 0.8 / std::max(far, 1.0);
    if (metresAcross > 0) density = std::min(density, metresAcross / 60000.0);
    return density;
}

double moveSpeed(int mapSize, double metresAcross) {
    if (!(metresAcross > 0)) return mapSize / 40.0;
    return std::min(std::max(50.0, 0.5 * metresAcross), mapSize / 20.0 * metresAcross);
}

}  // namespace vimport
