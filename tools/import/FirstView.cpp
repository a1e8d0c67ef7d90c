#include "FirstView.h"

#include <algorithm>
#include <cmath>
#include <vector>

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
};

Relief findRelief(const Ground& ground) {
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
    int best = -1, bestI = 0, bestJ = 0, bestTop = -1;
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i) {
            int blockLo = 65535, blockHi = 0;
            for (int dj = -1; dj <= 1; ++dj)
                for (int di = -1; di <= 1; ++di) {
                    int a = std::clamp(i + di, 0, cells - 1), b = std::clamp(j + dj, 0, cells - 1);
                    blockLo = std::min<int>(blockLo, lo[size_t(b) * cells + a]);
                    blockHi = std::max<int>(blockHi, hi[size_t(b) * cells + a]);
                }
            // Equal spans (a flat map): the higher block.
            if (blockHi - blockLo > best || (blockHi - blockLo == best && blockHi > bestTop)) {
                best = blockHi - blockLo;
                bestTop = blockHi;
                bestI = i;
                bestJ = j;
            }
        }
    Relief r;
    r.top = -1;
    const int x0 = std::max(0, (bestI - 1) * cell), x1 = std::min(n, (bestI + 2) * cell);
    const int z0 = std::max(0, (bestJ - 1) * cell), z1 = std::min(n, (bestJ + 2) * cell);
    for (int z = z0; z <= z1; ++z)
        for (int x = x0; x <= x1; ++x)
            if (ground.of(map.at(x, z)) > r.top) {
                r.top = ground.of(map.at(x, z));
                r.x = x;
                r.z = z;
            }
    r.bottom = r.top - HeightmapFormat::worldHeight(double(std::max(best, 0))) * ground.heights.verticalScale;
    r.radius = 1.5 * cell;
    return r;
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

// Share of the view from (x, z) along `heading` that looks over the map:
// rays across the picture's width, each counted for the map it crosses up
// to a map's width away.
double mapInView(const Heightmap& map, double x, double z, double heading) {
    double sum = 0;
    const int rays = 7;
    for (int r = 0; r < rays; ++r) {
        double a = (heading - 30 + 60.0 * r / (rays - 1)) / kDegrees;
        sum += std::min(1.0, roomBehind(map, x, z, -std::sin(a), -std::cos(a), 0) / map.size);
    }
    return sum / rays;
}

// The same over land only: a camera that looks along a coast, or at the sea
// floor around a raster that is not square, sees less of the map it came
// for.
double landInView(const Heightmap& map, double x, double z, double heading) {
    double sum = 0;
    const int rays = 7;
    const double step = std::max(1.0, map.size / 256.0);
    for (int r = 0; r < rays; ++r) {
        double a = (heading - 30 + 60.0 * r / (rays - 1)) / kDegrees;
        const double dx = std::sin(a), dz = std::cos(a);
        int land = 0, steps = 0;
        for (double t = step; t <= map.size; t += step, ++steps) {
            const double px = x + dx * t, pz = z + dz * t;
            if (px < 0 || pz < 0 || px > map.size || pz > map.size) break;
            land += map.at(int(px), int(pz)) >= kAboveWater;
        }
        sum += steps ? double(land) / (map.size / step) : 0;
    }
    return sum / rays;
}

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

double sideLight(double heading) {
    const assetgen::Vec3 sun = assetgen::sunDirection();
    const double sunHeading = std::atan2(sun.x, sun.z) * kDegrees;
    return 1 - std::fabs(std::cos((heading - sunHeading) / kDegrees));
}

// As a person would stand on the map: about 1.5 km from the summit (at
// least 6 samples, on a coarse map) and 100 m above it, where the line to it
// is clear, looking down enough that the summit lies above the picture's
// middle, its valleys below, and the horizon in the upper third.
Candidate atHumanScale(const Ground& ground, const Relief& r, double heading) {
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
    c.score = 2 * distance / wanted + 2 * landInView(map, cx, cz, heading) + std::min(1.0, inside) +
              0.5 * sideLight(heading) - 2 * std::max(0.0, aboveGround - 600) / 400;
    return c;
}

Candidate fromHeading(const Ground& ground, const Relief& r, double heading) {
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
    c.pose = {cx - map.size / 2.0, cy, cz - map.size / 2.0, heading,
              // The relief a third of the way from the middle to the bottom.
              -(down - kHalfFieldOfView / 3)};
    // Standing well inside keeps the map's edge out of the sides of the picture.
    const double inside = std::min({cx, cz, map.size - cx, map.size - cz}) / (map.size / 8.0);
    c.score = 2 * distance / wanted + 2 * mapInView(map, cx, cz, heading) + std::min(1.0, inside) +
              0.5 * sideLight(heading) - 2 * (cy - planned) / distance;
    return c;
}

}  // namespace

Pose frameRelief(const Heightmap& map, double verticalScale, double metresAcross) {
    const Ground ground{map, {verticalScale, 1}, metresAcross > 0 ? metresAcross : 0};
    const Relief relief = findRelief(ground);
    Candidate best;
    for (int h = 0; h < kHeadings; ++h) {
        const double heading = 360.0 * h / kHeadings;
        Candidate c = ground.metresAcross > 0 ? atHumanScale(ground, relief, heading)
                                              : fromHeading(ground, relief, heading);
        if (c.score > best.score) best = c;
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
