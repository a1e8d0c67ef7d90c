#include "camera/Flight.h"

#include <algorithm>
#include <cmath>

namespace {

struct Point {
    double x = 0, y = 0, z = 0;
};
Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Point operator*(Point a, double f) { return {a.x * f, a.y * f, a.z * f}; }
double distance(Point a, Point b) {
    const Point d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

Point placeOf(const FlightKey& key) { return {key.pose.position.x, key.pose.position.y, key.pose.position.z}; }

// The key's place, and beyond the ends the mirror of the neighbour, so
// that the curve leaves the first key and reaches the last one straight.
Point controlPoint(const std::vector<FlightKey>& keys, long i) {
    const long n = static_cast<long>(keys.size());
    if (i < 0) return placeOf(keys[0]) * 2 - placeOf(keys[1]);
    if (i >= n) return placeOf(keys[n - 1]) * 2 - placeOf(keys[n - 2]);
    return placeOf(keys[i]);
}

// Centripetal parametrisation: knots spaced by the square root of the
// distance. Coinciding points get a tiny spacing instead of none, which
// leaves their difference (zero) without weight.
double knotSpacing(Point a, Point b) { return std::max(std::sqrt(distance(a, b)), 1e-9); }

// The curve's point on segment `i` (from key i to key i + 1) at parameter u.
Point segmentPoint(const std::vector<FlightKey>& keys, long i, double u) {
    const Point p0 = controlPoint(keys, i - 1), p1 = controlPoint(keys, i), p2 = controlPoint(keys, i + 1),
                p3 = controlPoint(keys, i + 2);
    const double d01 = knotSpacing(p0, p1), d12 = knotSpacing(p1, p2), d23 = knotSpacing(p2, p3);
    // The Catmull-Rom tangents at p1 and p2 on these knots, scaled to u.
    const Point m1 = ((p1 - p0) * (1 / d01) - (p2 - p0) * (1 / (d01 + d12)) + (p2 - p1) * (1 / d12)) * d12;
    const Point m2 = ((p2 - p1) * (1 / d12) - (p3 - p1) * (1 / (d12 + d23)) + (p3 - p2) * (1 / d23)) * d12;
    const double u2 = u * u, u3 = u2 * u;
    return p1 * (2 * u3 - 3 * u2 + 1) + m1 * (u3 - 2 * u2 + u) + p2 * (3 * u2 - 2 * u3) + m2 * (u3 - u2);
}

// A piecewise cubic through (x[i], y[i]) that never overshoots: flat at
// both ends (the ease in and out), and at each inner point the slope of the
// parabola through it and its neighbours (true to an even acceleration),
// held to three times the lesser neighbouring slope (Fritsch and Carlson's
// bound, within which each piece stays monotone), 0 where they differ in
// sign. Equal neighbouring slopes give a straight piece: an even speed.
double slopeAt(const std::vector<double>& x, const std::vector<double>& y, size_t i) {
    if (i == 0 || i + 1 >= x.size()) return 0;
    const double h0 = x[i] - x[i - 1], h1 = x[i + 1] - x[i];
    if (!(h0 > 0 && h1 > 0)) return 0;
    const double d0 = (y[i] - y[i - 1]) / h0, d1 = (y[i + 1] - y[i]) / h1;
    if (!(d0 * d1 > 0)) return 0;
    const double slope = (h1 * d0 + h0 * d1) / (h0 + h1);
    const double most = 3 * std::min(std::fabs(d0), std::fabs(d1));
    return std::fabs(slope) > most ? std::copysign(most, slope) : slope;
}

double monotoneCubic(const std::vector<double>& x, const std::vector<double>& y, double t) {
    if (x.empty()) return 0;
    if (t <= x.front()) return y.front();
    if (t >= x.back()) return y.back();
    const size_t i = static_cast<size_t>(std::upper_bound(x.begin(), x.end(), t) - x.begin()) - 1;
    const double h = x[i + 1] - x[i];
    if (!(h > 0)) return y[i + 1];
    const double u = (t - x[i]) / h, u2 = u * u, u3 = u2 * u;
    return y[i] * (2 * u3 - 3 * u2 + 1) + slopeAt(x, y, i) * h * (u3 - 2 * u2 + u) + y[i + 1] * (3 * u2 - 2 * u3) +
           slopeAt(x, y, i + 1) * h * (u3 - u2);
}

FlightPath buildPath(const std::vector<FlightKey>& keys) {
    FlightPath path;
    path.keys = keys;
    const size_t n = keys.size();
    path.keyLength.assign(n, 0);
    for (const FlightKey& key : keys) {
        const double h = key.pose.heading;
        const double before = path.keyHeading.empty() ? h : path.keyHeading.back();
        path.keyHeading.push_back(before + std::remainder(h - before, 360.0));
        path.keySeconds.push_back(key.seconds);
        path.keyPitch.push_back(key.pose.pitch);
    }
    constexpr int K = FlightPath::kSegmentSamples;
    if (n >= 2) path.segmentTable.resize((n - 1) * (K + 1));
    for (size_t i = 0; i + 1 < n; ++i) {
        float* table = &path.segmentTable[i * (K + 1)];
        table[0] = 0;
        Point previous = placeOf(keys[i]);
        double along = 0;
        for (int k = 1; k <= K; ++k) {
            const Point p = k == K ? placeOf(keys[i + 1]) : segmentPoint(keys, long(i), double(k) / K);
            along += distance(previous, p);
            table[k] = static_cast<float>(along);
            previous = p;
        }
        path.keyLength[i + 1] = path.keyLength[i] + along;
    }
    return path;
}

// The curve's point `s` along it from the first key, unlifted.
Point curvePoint(const FlightPath& path, double s) {
    const std::vector<FlightKey>& keys = path.keys;
    const size_t n = keys.size();
    if (n < 2 || s <= 0) return placeOf(keys.front());
    if (s >= path.keyLength.back()) return placeOf(keys.back());
    size_t i = static_cast<size_t>(std::upper_bound(path.keyLength.begin(), path.keyLength.end(), s) -
                                   path.keyLength.begin()) - 1;
    if (i >= n - 1) i = n - 2;
    constexpr int K = FlightPath::kSegmentSamples;
    const float* table = &path.segmentTable[i * (K + 1)];
    const double local = s - path.keyLength[i];
    if (!(table[K] > 0)) return placeOf(keys[i]);
    const int k = std::clamp(int(std::upper_bound(table, table + K + 1, float(local)) - table) - 1, 0, K - 1);
    const double span = double(table[k + 1]) - table[k];
    const double f = span > 0 ? std::clamp((local - table[k]) / span, 0.0, 1.0) : 0;
    return segmentPoint(keys, long(i), (k + f) / K);
}

double liftAt(const FlightPath& path, double s) {
    if (path.lift.empty()) return 0;
    if (path.lift.size() == 1 || !(path.liftStep > 0)) return path.lift[0];
    const double f = std::clamp(s / path.liftStep, 0.0, double(path.lift.size() - 1));
    const size_t j = std::min(static_cast<size_t>(f), path.lift.size() - 2);
    const double w = f - double(j);
    return path.lift[j] * (1 - w) + path.lift[j + 1] * w;
}

// The path to sample for `flight`: its own when made for its keys.
const FlightPath& pathFor(const Flight& flight, FlightPath& scratch) {
    if (flight.path.keys == flight.keys && flight.path.keySeconds.size() == flight.keys.size()) return flight.path;
    scratch = buildPath(flight.keys);
    return scratch;
}

}  // namespace

double flightDuration(const Flight& flight)
{
    if (flight.keys.size() < 2) return 0;
    return flight.keys.back().seconds - flight.keys.front().seconds;
}

FlightPose flightPoseAt(const Flight& flight, double seconds)
{
    const std::vector<FlightKey>& keys = flight.keys;
    if (keys.empty()) return {};
    FlightPath scratch;
    const FlightPath& path = pathFor(flight, scratch);
    const std::vector<double>& times = path.keySeconds;
    const double s = monotoneCubic(times, path.keyLength, seconds);
    const Point p = curvePoint(path, s);
    const double lift = liftAt(path, s);
    FlightPose pose;
    pose.position = {float(p.x), float(p.y + lift), float(p.z)};
    pose.pitch = monotoneCubic(times, path.keyPitch, seconds);
    const double heading = std::fmod(monotoneCubic(times, path.keyHeading, seconds), 360.0);
    pose.heading = heading < 0 ? heading + 360 : heading;
    if (pose.heading >= 360) pose.heading = 0;
    return pose;
}

void prepareFlight(Flight& flight) { flight.path = buildPath(flight.keys); }

void liftFlight(Flight& flight, const FlightFloor& floor) {
    prepareFlight(flight);
    FlightPath& path = flight.path;
    if (path.keys.empty()) return;
    const double total = path.keyLength.back();
    // Samples every quarter unit (four to a heightmap cell), at most
    // 65 536 of them (a path 16 384 units long), at least 16 on a short
    // flight.
    size_t count = 0;
    double step = 0;
    if (total > 0) {
        step = std::min(0.25, total / 16);
        if (total / step > 65536) step = total / 65536;
        count = static_cast<size_t>(std::ceil(total / step));
        step = total / double(count);
    }
    // How far the path runs below the floor on each step, the most of it:
    // at both ends, halfway, and wherever the step crosses a line the floor
    // may bend on.
    auto below = [&](double s) {
        const Point p = curvePoint(path, s);
        return floor(p.x, p.z) - p.y;
    };
    // Each sample as deep as the steps on either side, so that the lift,
    // straight from sample to sample, clears the floor all along a step.
    std::vector<float> depth(count + 1, 0.0f);
    bool any = false;
    auto deepen = [&](size_t j, double d) {
        if (d > depth[j]) depth[j] = static_cast<float>(d), any = true;
    };
    if (count == 0) deepen(0, below(0));
    for (size_t j = 0; j < count; ++j) {
        const double s0 = double(j) * step;
        const Point p = curvePoint(path, s0), q = curvePoint(path, s0 + step);
        double most = std::max({below(s0), below(s0 + step), below(s0 + step / 2)});
        const double fp[4] = {p.x, p.z, p.x + p.z, p.x - p.z}, fq[4] = {q.x, q.z, q.x + q.z, q.x - q.z};
        for (int family = 0; family < 4; ++family) {
            const double lo = std::min(fp[family], fq[family]), hi = std::max(fp[family], fq[family]);
            if (!(hi - lo > 0) || hi - lo > 16) continue;
            for (double line = std::floor(lo) + 1; line < hi; ++line)
                most = std::max(most, below(s0 + step * (line - fp[family]) / (fq[family] - fp[family])));
        }
        deepen(j, most);
        deepen(j + 1, most);
    }
    path.liftStep = step;
    path.lift.clear();
    if (!any) return;
    path.lift.assign(count + 1, 0.0f);
    for (size_t j = 0; j <= count; ++j) {
        const double d = depth[j];
        if (!(d > 0)) continue;
        const double s = double(j) * step;
        // No bump reaches a key: the keys stay where they were set.
        const auto next = std::lower_bound(path.keyLength.begin(), path.keyLength.end(), s);
        double toKey = 1e300;
        if (next != path.keyLength.end()) toKey = *next - s;
        if (next != path.keyLength.begin()) toKey = std::min(toKey, s - *(next - 1));
        const double reach = std::min({std::max(8 * d, 2 * step), kMostLiftReach, toKey});
        path.lift[j] = std::max(path.lift[j], static_cast<float>(d));
        if (!(reach > step) || count == 0) continue;
        const long span = static_cast<long>(reach / step);
        const long first = std::max(0L, long(j) - span), last = std::min(long(count), long(j) + span);
        for (long i = first; i <= last; ++i) {
            const double x = std::fabs(double(i) - double(j)) * step / reach;
            if (x >= 1) continue;
            const double bump = d * (1 - x * x) * (1 - x * x);
            if (bump > path.lift[size_t(i)]) path.lift[size_t(i)] = static_cast<float>(bump);
        }
    }
}

std::vector<Vector3> flightPathPoints(const Flight& flight, double step) {
    std::vector<Vector3> points;
    if (flight.keys.empty()) return points;
    FlightPath scratch;
    const FlightPath& path = pathFor(flight, scratch);
    const double total = path.keyLength.back();
    size_t count = 0;
    if (total > 0 && step > 0) count = static_cast<size_t>(std::min(std::ceil(total / step), 1e7));
    for (size_t j = 0; j <= count; ++j) {
        const double s = count ? total * double(j) / double(count) : 0;
        const Point p = curvePoint(path, s);
        points.push_back({float(p.x), float(p.y + liftAt(path, s)), float(p.z)});
    }
    return points;
}

double flightLength(const Flight& flight) {
    FlightPath scratch;
    const FlightPath& path = pathFor(flight, scratch);
    if (path.keyLength.empty()) return 0;
    const double total = path.keyLength.back();
    const double step = path.liftStep > 0 ? path.liftStep : std::max(total / 4096, 0.05);
    const size_t count = total > 0 ? static_cast<size_t>(std::min(std::ceil(total / step), 1e6)) : 0;
    double length = 0;
    Point previous = curvePoint(path, 0);
    previous.y += liftAt(path, 0);
    for (size_t j = 1; j <= count; ++j) {
        const double s = total * double(j) / double(count);
        Point p = curvePoint(path, s);
        p.y += liftAt(path, s);
        length += distance(previous, p);
        previous = p;
    }
    return length;
}
