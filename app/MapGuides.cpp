#include "app/MapGuides.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/HeightTint.h"
#include "base/HeightmapFormat.h"
#include "camera/Camera.h"
#include "terrain/Georeference.h"
#include "terrain/Heightmap.h"
#include "terrain/LoadedMap.h"

namespace {

struct V3 {
    double x = 0, y = 0, z = 0;
};
V3 of(const Vector3& v) { return {v.x, v.y, v.z}; }
double dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 scaled(const V3& v, double k) { return {v.x * k, v.y * k, v.z * k}; }
V3 minus(const V3& a, const V3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double length(const V3& v) { return std::sqrt(dot(v, v)); }
V3 unit(const V3& v) {
    const double l = length(v);
    return l > 0 ? scaled(v, 1 / l) : V3{};
}

// The part of [t0, t1] where origin + t * dir lies within [least, most] on
// one axis.
bool clipSlab(double origin, double dir, double least, double most, double& t0, double& t1) {
    if (std::fabs(dir) < 1e-12) return origin >= least && origin <= most;
    double a = (least - origin) / dir, b = (most - origin) / dir;
    if (a > b) std::swap(a, b);
    t0 = std::max(t0, a);
    t1 = std::min(t1, b);
    return t0 <= t1;
}

// A march this many steps long at most. A step (one bilinear height) took
// about 8 ns here (1000 level rays across a 256 map: 6 us each), so a level
// ray across a 8192 map at half a sample a step costs about 0.2 ms and the
// longest march 1.6 ms.
constexpr int kMostSteps = 200000;

}  // namespace

CentreGround groundAtCentre(const Camera& camera, const DrawnGround& drawn) {
    CentreGround ground;
    const LoadedMap& map = drawn.map;
    if (!map.heights || map.size < 1) return ground;
    const V3 eye = of(camera.position), dir = unit(of(camera.front));
    if (length(dir) == 0) return ground;
    const double half = map.size / 2.0;
    double t0 = 0, t1 = camera.farDist > 0 ? camera.farDist : 0;
    if (!clipSlab(eye.x, dir.x, -half, half, t0, t1) || !clipSlab(eye.z, dir.z, -half, half, t0, t1)) return ground;
    const HeightScale& heights = drawn.heights;
    const double top = heights.worldOfSample(HeightmapFormat::MaxSample);
    // The water hides the ground under it: its plane is what is seen there.
    const double water = drawn.water ? heights.world(map.water.sea) : -HUGE_VAL;
    auto above = [&](double t) {
        const double ground =
            heightAtSamples(map.heights, map.side(), float(eye.x + t * dir.x), float(eye.z + t * dir.z), -1, heights);
        return eye.y + t * dir.y - std::max(ground, water);
    };
    const double level = std::hypot(dir.x, dir.z);
    double step = 0.5 / std::max(level, 0.02);
    step = std::max(step, (t1 - t0) / kMostSteps);
    double before = t0;
    if (above(t0) > 0) {
        double t = t0;
        bool crossed = false;
        while (t < t1) {
            t = std::min(t + step, t1);
            if (above(t) <= 0) {
                crossed = true;
                break;
            }
            // Rising past every height the map can hold: only sky ahead.
            if (dir.y >= 0 && eye.y + t * dir.y > top) return ground;
            before = t;
        }
        if (!crossed) return ground;
        double lo = before, hi = t;
        for (int i = 0; i < 40; ++i) {
            const double mid = (lo + hi) / 2;
            (above(mid) > 0 ? lo : hi) = mid;
        }
        before = hi;
    }
    ground.found = true;
    ground.distance = before;
    ground.x = eye.x + before * dir.x;
    ground.y = eye.y + before * dir.y;
    ground.z = eye.z + before * dir.z;
    return ground;
}

GroundScale groundScaleAtCentre(const Camera& camera, const DrawnGround& ground, const Georeference* geo) {
    GroundScale scale;
    scale.centre = groundAtCentre(camera, ground);
    if (!scale.centre.found || camera.screenWidth == 0 || !(camera.tanHalfX > 0)) return scale;
    const V3 front = unit(of(camera.front)), right = unit(of(camera.right));
    // Rays through the row at the centre meet the level plane through the
    // centre's ground point; their spread there per unit of the image
    // plane is the distance times the right vector, less the part that
    // the tilt of a rolled camera carries along the view.
    V3 along = right;
    if (std::fabs(front.y) > 1e-3) along = minus(right, scaled(front, right.y / front.y));
    const double perPixelPlane = 2 * camera.tanHalfX / camera.screenWidth;
    V3 step = scaled(along, scale.centre.distance * perPixelPlane);
    step.y = 0;
    const double units = length(step);
    if (!(units > 0) || !std::isfinite(units)) return scale;
    scale.known = true;
    scale.perPixel = units;
    if (!geo || !geo->placed) return scale;
    // One world unit along the row, measured on the Earth.
    const V3 dir = scaled(step, 1 / units);
    double lat0, lon0, lat1, lon1;
    if (!worldToLatLon(*geo, scale.centre.x, scale.centre.z, lat0, lon0) ||
        !worldToLatLon(*geo, scale.centre.x + dir.x, scale.centre.z + dir.z, lat1, lon1))
        return scale;
    const double metresPerUnit = greatCircleMetres(lat0, lon0, lat1, lon1);
    if (!(metresPerUnit > 0) || !std::isfinite(metresPerUnit)) return scale;
    scale.metres = true;
    scale.perPixel = units * metresPerUnit;
    return scale;
}

double roundLengthAtMost(double most) {
    if (!(most > 0) || !std::isfinite(most)) return 0;
    const double power = std::pow(10.0, std::floor(std::log10(most)));
    // Rounding in log10 can put `power` a step high or low.
    for (double p : {power * 10, power, power / 10})
        for (double m : {5.0, 2.0, 1.0})
            if (m * p <= most * (1 + 1e-12)) return m * p;
    return 0;
}

ScaleBar chooseScaleBar(const GroundScale& scale, double mostPixels) {
    ScaleBar bar;
    if (!scale.known || !(scale.perPixel > 0) || !(mostPixels > 0)) return bar;
    bar.length = roundLengthAtMost(mostPixels * scale.perPixel);
    if (bar.length <= 0) return bar;
    bar.pixels = bar.length / scale.perPixel;
    bar.shown = true;
    if (!scale.metres)
        std::snprintf(bar.label, sizeof bar.label, "%g units", bar.length);
    else if (bar.length >= 1000)
        std::snprintf(bar.label, sizeof bar.label, "%g km", bar.length / 1000);
    else
        std::snprintf(bar.label, sizeof bar.label, "%g m", bar.length);
    return bar;
}

CompassNeedle northOnScreen(const Camera& camera, const Georeference* geo, const CentreGround& ground) {
    CompassNeedle needle;
    // North on the map's grid is +z; on a placed map it is found on the
    // ground (a projection's grid north may lie a few degrees off it).
    V3 north{0, 0, 1};
    if (geo && geo->placed) {
        const double x = ground.found ? ground.x : camera.position.x, z = ground.found ? ground.z : camera.position.z;
        double lat, lon, nx, nz;
        if (worldToLatLon(*geo, x, z, lat, lon)) {
            // A hundredth of a degree north, or south (and turned) at the pole.
            const bool atPole = lat > 89.99;
            if (latLonToWorld(*geo, lat + (atPole ? -0.01 : 0.01), lon, nx, nz)) {
                const V3 d = scaled(V3{nx - x, 0, nz - z}, atPole ? -1 : 1);
                if (length(d) > 0) north = unit(d);
            }
        }
    }
    const V3 right = of(camera.right), front = unit(of(camera.front));
    V3 across{right.x, 0, right.z};
    if (length(across) < 1e-6) return needle;  // rolled on its side: no level row
    across = unit(across);
    // Level forward, square to the row: the frame is left-handed (right +x,
    // forward +z at heading 0).
    const V3 ahead{-across.z, 0, across.x};
    needle.tilt = std::max(kLeastTilt, std::min(1.0, std::fabs(front.y)));
    const double x = dot(north, across), y = dot(north, ahead) * needle.tilt;
    needle.known = true;
    needle.x = x;
    needle.y = y;
    return needle;
}

MapColours::Record defaultTintRecord(double lowMetres, double highMetres, bool water) {
    MapColours::Record r;
    r.look = MapColours::Look::Tint;
    r.hasWater = water;
    auto byte = [](float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    r.water = {0, byte(HeightTint::kWater[0]), byte(HeightTint::kWater[1]), byte(HeightTint::kWater[2])};
    if (!(highMetres >= lowMetres)) return r;
    const double high = std::max(highMetres, lowMetres + HeightTint::kLeastSpanMetres);
    for (const HeightTint::Stop& s : HeightTint::kStops)
        r.stops.push_back({lowMetres + s.at * (high - lowMetres), byte(s.r), byte(s.g), byte(s.b)});
    return r;
}

Legend legendOfRecord(const MapColours::Record& record) {
    Legend legend;
    legend.title = "Height";
    const std::vector<MapColours::Stop>& stops = record.stops;
    const int n = int(stops.size());
    const int shown = std::min(n, kMostLegendRows);
    for (int i = shown - 1; i >= 0; --i) {
        const int index = shown > 1 ? int(std::lround(double(i) * (n - 1) / (shown - 1))) : 0;
        const MapColours::Stop& s = stops[size_t(index)];
        legend.rows.push_back({s.metres, s.r, s.g, s.b, false});
    }
    if (record.hasWater) legend.rows.push_back({0, record.water.r, record.water.g, record.water.b, true});
    if (record.entries > n)
        legend.note = "samples of " + std::to_string(record.entries) + " entries";
    else if (shown < n)
        legend.note = std::to_string(shown) + " of " + std::to_string(n) + " stops";
    return legend;
}

namespace {

// The default tint over the map's own land, for a map whose VRT does not
// say how it was coloured (imported before the record was kept): a scan of
// the samples (the overlay keeps the legend per map); past 16 million
// samples every few are read.
MapColours::Record unrecordedTint(const LoadedMap& map) {
    const size_t count = map.sampleCount();
    const size_t stride = std::max<size_t>(1, count / (size_t(1) << 24));
    const bool masked = map.dataMask.size() == count;
    int lo = 65536, hi = -1;
    bool water = false;
    for (size_t i = 0; i < count; i += stride) {
        const int v = map.heights[i];
        if (masked && !map.dataMask[i]) continue;
        if (v <= HeightmapFormat::WaterSample) {
            water = true;
            continue;
        }
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    const Georeference& geo = map.georeference;
    return lo <= hi ? defaultTintRecord(lo * geo.scale + geo.offset, hi * geo.scale + geo.offset, water)
                    : defaultTintRecord(1, 0, water);
}

Legend saying(const std::string& why) {
    Legend legend;
    legend.message = why;
    return legend;
}

}  // namespace

Legend legendFor(const LoadedMap* loaded) {
    if (!loaded || !loaded->heights) return saying("No legend: no map is loaded");
    const LoadedMap& map = *loaded;
    const Georeference& geo = map.georeference;
    if (!geo.valid) return saying("No legend: this map's heights are not in metres (no georeferencing .vrt)");
    if (!geo.coloursProblem.empty())
        return saying("No legend: the colour record of " + geo.fileName + " does not read: " + geo.coloursProblem);
    const MapColours::Record& record = geo.colours;
    switch (record.look) {
        case MapColours::Look::Natural:
            return saying("No legend: this map is coloured by kind of ground (--look natural), not by height");
        case MapColours::Look::Drape:
            return saying("No legend: this map wears a draped image, not colours by height");
        case MapColours::Look::NotRecorded: {
            MapColours::Record tint = unrecordedTint(map);
            if (tint.stops.empty()) return saying("No legend: this map holds no land above its water");
            Legend legend = legendOfRecord(tint);
            legend.note = "default tint, not recorded";
            return legend;
        }
        case MapColours::Look::Tint:
        case MapColours::Look::Ramp:
            break;
    }
    if (record.stops.empty())
        return saying(record.look == MapColours::Look::Tint && record.hasWater
                          ? "No legend: this map holds no land above its water"
                          : "No legend: the map was coloured without heights in metres");
    return legendOfRecord(record);
}
