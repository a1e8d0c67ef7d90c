#include "terrain/GroundMeasure.h"

#include <algorithm>
#include <cmath>

#include "terrain/Georeference.h"

namespace {

// The bilinear sample under map position (fx, fz) (0 .. N), and the cell it
// is read from; false off the map or for a position that is not a number.
bool bilinearSample(const LoadedMap& map, double fx, double fz, double& sample) {
    const int n = map.size, side = map.side();
    if (!map.heights || n < 1 || !(fx >= 0 && fz >= 0 && fx <= n && fz <= n)) return false;
    const int ix = std::min(int(fx), n - 1), iz = std::min(int(fz), n - 1);
    const double ax = fx - ix, az = fz - iz;
    auto h = [&](int i, int j) { return double(map.heights[size_t(j) * side + i]); };
    sample = (h(ix, iz) * (1 - ax) + h(ix + 1, iz) * ax) * (1 - az) +
             (h(ix, iz + 1) * (1 - ax) + h(ix + 1, iz + 1) * ax) * az;
    return true;
}

double half(const LoadedMap& map) { return map.size / 2; }

// The first root of a s^2 + b s + c in [0, length], with c > 0 at s = 0.
bool firstRoot(double a, double b, double c, double length, double& s) {
    const double scale = std::fabs(a) * length * length + std::fabs(b) * length + std::fabs(c);
    if (std::fabs(a) * length * length <= 1e-12 * scale) {
        if (b >= 0) return false;
        s = -c / b;
        return s <= length;
    }
    const double disc = b * b - 4 * a * c;
    if (disc < 0) return false;
    const double root = std::sqrt(disc);
    // The numerically stable pair of roots.
    const double q = -0.5 * (b + (b >= 0 ? root : -root));
    double r0 = q / a, r1 = q != 0 ? c / q : r0;
    if (r0 > r1) std::swap(r0, r1);
    for (const double r : {r0, r1})
        if (r >= 0 && r <= length) {
            s = r;
            return true;
        }
    return false;
}

}  // namespace

bool castRayOnGround(const LoadedMap& map, const HeightScale& heights, const double origin[3],
                     const double direction[3], double maxDistance, double hit[3]) {
    if (!map.heights || map.size < 1 || !(maxDistance > 0)) return false;
    const double length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] +
                                    direction[2] * direction[2]);
    if (!(length > 0) || !std::isfinite(length)) return false;
    const double d[3] = {direction[0] / length, direction[1] / length, direction[2] / length};
    const int n = map.size, side = map.side();
    // In map positions: sample column i at fx = i.
    const double ox = origin[0] + half(map), oz = origin[2] + half(map), oy = origin[1];
    if (!std::isfinite(ox) || !std::isfinite(oz) || !std::isfinite(oy)) return false;
    // The part of the ray over the map.
    double t0 = 0, t1 = maxDistance;
    for (const auto& [o, v] : {std::pair{ox, d[0]}, std::pair{oz, d[2]}}) {
        if (v == 0) {
            if (o < 0 || o > n) return false;
            continue;
        }
        double a = (0 - o) / v, b = (n - o) / v;
        if (a > b) std::swap(a, b);
        t0 = std::max(t0, a), t1 = std::min(t1, b);
    }
    if (t0 > t1) return false;

    auto world = [&](int i, int j) { return heights.worldOfSample(double(map.heights[size_t(j) * side + i])); };
    double t = t0;
    // A cell a step: at most 2 (N + 1) of them along any ray over the map.
    for (int guard = 0; guard < 4 * side + 4 && t <= t1; ++guard) {
        // The cell the ray is in just past t.
        const double ahead = std::min(t1, t + 1e-9);
        const double px = ox + d[0] * ahead, pz = oz + d[2] * ahead;
        const int i = std::clamp(int(std::floor(px)), 0, n - 1), j = std::clamp(int(std::floor(pz)), 0, n - 1);
        // Where the ray leaves it.
        double exit = t1;
        if (d[0] > 0) exit = std::min(exit, (i + 1 - ox) / d[0]);
        if (d[0] < 0) exit = std::min(exit, (i - ox) / d[0]);
        if (d[2] > 0) exit = std::min(exit, (j + 1 - oz) / d[2]);
        if (d[2] < 0) exit = std::min(exit, (j - oz) / d[2]);
        exit = std::max(exit, t);
        // Height over the cell's surface along the ray, from t on: quadratic.
        const double h00 = world(i, j), h10 = world(i + 1, j), h01 = world(i, j + 1), h11 = world(i + 1, j + 1);
        const double ua = ox + d[0] * t - i, va = oz + d[2] * t - j;
        const double B = h10 - h00, C = h01 - h00, D = h11 - h10 - h01 + h00;
        const double H0 = h00 + B * ua + C * va + D * ua * va;
        const double H1 = B * d[0] + C * d[2] + D * (ua * d[2] + va * d[0]);
        const double H2 = D * d[0] * d[2];
        const double c = oy + d[1] * t - H0, b = d[1] - H1, a = -H2;
        double s = 0;
        if (c <= 0 || firstRoot(a, b, c, exit - t, s)) {
            const double th = t + (c <= 0 ? 0 : s);
            hit[0] = origin[0] + d[0] * th;
            hit[1] = origin[1] + d[1] * th;
            hit[2] = origin[2] + d[2] * th;
            return true;
        }
        if (exit >= t1) break;
        t = exit;
    }
    return false;
}

bool groundHeightAt(const LoadedMap& map, const HeightScale& heights, double x, double z, double& height) {
    if (measuresInMetres(map)) return groundMetresAt(map, x, z, height);
    double sample = 0;
    if (!bilinearSample(map, x + half(map), z + half(map), sample)) return false;
    height = heights.withoutExaggeration().worldOfSample(sample);
    return true;
}

GroundProfile groundProfile(const LoadedMap& map, const HeightScale& heights, const TrackLine& line,
                            bool exactLatLon) {
    GroundProfile p;
    p.metres = measuresInMetres(map);
    const size_t count = line.x.size();
    if (count == 0 || line.z.size() != count) return p;
    // The vertices' latitudes and longitudes: the line's own, or through
    // the georeference for a line given in world positions only.
    std::vector<double> lats = line.lat, lons = line.lon;
    if (p.metres && (lats.size() != count || lons.size() != count)) {
        lats.assign(count, 0), lons.assign(count, 0);
        for (size_t i = 0; i < count; ++i)
            if (!worldToLatLon(map.georeference, line.x[i], line.z[i], lats[i], lons[i])) return p;
    }
    const bool haveLatLon = lats.size() == count && lons.size() == count;
    const double edge = half(map);
    bool previousOnMap = false, any = false;
    auto visit = [&](size_t from, double t, double distance) {
        const size_t to = std::min(from + 1, count - 1);
        ProfilePoint q;
        q.x = line.x[from] + (line.x[to] - line.x[from]) * t;
        q.z = line.z[from] + (line.z[to] - line.z[from]) * t;
        q.distance = distance;
        if (!groundHeightAt(map, heights, q.x, q.z, q.height)) {
            previousOnMap = false;
            return;
        }
        if (p.metres) {
            if (!(exactLatLon && worldToLatLon(map.georeference, q.x, q.z, q.lat, q.lon)) && haveLatLon) {
                q.lat = lats[from] + (lats[to] - lats[from]) * t;
                q.lon = lons[from] + (lons[to] - lons[from]) * t;
            }
        }
        q.gapBefore = any && !previousOnMap;
        if (previousOnMap) {
            const ProfilePoint& last = p.points.back();
            const double rise = q.height - last.height, across = q.distance - last.distance;
            p.alongGround += std::sqrt(across * across + rise * rise);
            if (rise > 0) p.ascent += rise;
            else p.descent -= rise;
        }
        if (!any) p.lowest = p.highest = q.height;
        p.lowest = std::min(p.lowest, q.height);
        p.highest = std::max(p.highest, q.height);
        any = previousOnMap = true;
        p.points.push_back(q);
    };
    visit(0, 0, 0);
    std::vector<double> steps;
    for (size_t i = 1; i < count; ++i) {
        const double x0 = line.x[i - 1], z0 = line.z[i - 1];
        const double dx = line.x[i] - x0, dz = line.z[i] - z0;
        const double across = p.metres && haveLatLon
                                  ? greatCircleMetres(lats[i - 1], lons[i - 1], lats[i], lons[i])
                                  : std::sqrt(dx * dx + dz * dz);
        steps.clear();
        // Only crossings on the map count, so a point far off it adds no work.
        auto crossings = [&](double from, double delta) {
            if (delta == 0) return;
            const double lo = std::max(std::min(from, from + delta), -edge);
            const double hi = std::min(std::max(from, from + delta), edge);
            for (double c = std::ceil(lo); c <= hi; c += 1) {
                const double t = (c - from) / delta;
                if (t > 0 && t < 1) steps.push_back(t);
            }
        };
        crossings(x0, dx);
        crossings(z0, dz);
        std::sort(steps.begin(), steps.end());
        steps.push_back(1);
        double previous = 0;
        // A vertex typed or read back as latitude and longitude lies a hair
        // off the sample it was meant for: a crossing within a thousandth of
        // a sample of the point before adds nothing but a twin.
        const double least = 1e-3 / std::max({std::fabs(dx), std::fabs(dz), 1e-3});
        for (const double t : steps) {
            if (t <= previous + least && t < 1) continue;
            if (t <= previous) continue;
            visit(i - 1, t, p.horizontal + across * t);
            previous = t;
        }
        p.horizontal += across;
    }
    return p;
}

bool measureBetween(const LoadedMap& map, const HeightScale& heights, double x0, double z0, double x1, double z1,
                    Measurement& out) {
    double h0 = 0, h1 = 0;
    if (!groundHeightAt(map, heights, x0, z0, h0) || !groundHeightAt(map, heights, x1, z1, h1)) return false;
    TrackLine line;
    line.x = {x0, x1};
    line.z = {z0, z1};
    Measurement m;
    m.metres = measuresInMetres(map);
    if (m.metres) {
        line.lat.resize(2), line.lon.resize(2);
        if (!worldToLatLon(map.georeference, x0, z0, line.lat[0], line.lon[0]) ||
            !worldToLatLon(map.georeference, x1, z1, line.lat[1], line.lon[1]))
            return false;
    }
    const GroundProfile profile = groundProfile(map, heights, line, false);
    m.heightDifference = h1 - h0;
    m.straight = std::sqrt(profile.horizontal * profile.horizontal + m.heightDifference * m.heightDifference);
    m.alongGround = profile.alongGround;
    out = m;
    return true;
}
