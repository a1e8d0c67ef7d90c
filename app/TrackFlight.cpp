#include "app/TrackFlight.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "terrain/LoadedMap.h"
#include "terrain/Tracks.h"

namespace {

constexpr double kDegrees = 180 / M_PI;

struct Polyline {
    std::vector<double> x, z, along;  // along: arc length from the start

    void add(double px, double pz) {
        along.push_back(x.empty() ? 0 : along.back() + std::hypot(px - x.back(), pz - z.back()));
        x.push_back(px), z.push_back(pz);
    }
    double length() const { return along.empty() ? 0 : along.back(); }
    // The point `s` along it; beyond the end, straight on along the last
    // stretch (for looking ahead at the end of the track).
    void at(double s, double& px, double& pz) const {
        const size_t n = x.size();
        if (s >= along.back()) {
            const double dx = x[n - 1] - x[n - 2], dz = z[n - 1] - z[n - 2], d = std::hypot(dx, dz);
            const double beyond = s - along.back();
            px = x[n - 1] + (d > 0 ? dx / d * beyond : 0), pz = z[n - 1] + (d > 0 ? dz / d * beyond : 0);
            return;
        }
        if (s <= 0) {
            px = x[0], pz = z[0];
            return;
        }
        const size_t i = static_cast<size_t>(std::upper_bound(along.begin(), along.end(), s) - along.begin()) - 1;
        const double span = along[i + 1] - along[i];
        const double f = span > 0 ? (s - along[i]) / span : 0;
        px = x[i] + (x[i + 1] - x[i]) * f, pz = z[i] + (z[i + 1] - z[i]) * f;
    }
};

// Moving averages over `reach` points each way (fewer toward the ends,
// which stay where they are), twice: a triangle's weights.
void smooth(std::vector<double>& v, size_t reach) {
    const size_t n = v.size();
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<double> sum(n + 1, 0);
        for (size_t i = 0; i < n; ++i) sum[i + 1] = sum[i] + v[i];
        std::vector<double> out(n);
        for (size_t i = 0; i < n; ++i) {
            const size_t r = std::min({reach, i, n - 1 - i});
            out[i] = (sum[i + r + 1] - sum[i - r]) / double(2 * r + 1);
        }
        v.swap(out);
    }
}

// Changes from key to key held to `rate` a second, forward and then back,
// so that a turn starts before the bend as much as it ends after it.
void holdRate(std::vector<double>& v, const std::vector<double>& seconds, double rate) {
    for (size_t i = 1; i < v.size(); ++i) {
        const double most = rate * (seconds[i] - seconds[i - 1]);
        v[i] = std::clamp(v[i], v[i - 1] - most, v[i - 1] + most);
    }
    for (size_t i = v.size() - 1; i-- > 0;) {
        const double most = rate * (seconds[i + 1] - seconds[i]);
        v[i] = std::clamp(v[i], v[i + 1] - most, v[i + 1] + most);
    }
}

}  // namespace

bool buildTrackFlight(const TrackLine& line, const LoadedMap& map, const HeightScale& heights, double heightMetres,
                      double speed, Flight& flight, std::string& error) {
    const Georeference& geo = map.georeference;
    const double across = geo.metresAcross;
    if (!geo.placed || !(across > 0)) {
        error = "ERROR: flightfollow needs a map with georeference (NAME.vrt beside NAME.raw)\n";
        return false;
    }
    // The track's points on the map, without repeats.
    Polyline track;
    for (size_t i = 0; i < line.x.size() && i < line.z.size(); ++i) {
        double metres = 0;
        if (!groundMetresAt(map, line.x[i], line.z[i], metres)) continue;
        if (!track.x.empty() && std::hypot(line.x[i] - track.x.back(), line.z[i] - track.z.back()) < 1e-6) continue;
        track.add(line.x[i], line.z[i]);
    }
    if (track.x.size() < 2) {
        error = "ERROR: Track " + line.name + " has no stretch on the map to follow\n";
        return false;
    }
    // Evenly spaced points, every quarter unit, smoothed.
    const double total = track.length();
    const size_t count = static_cast<size_t>(std::clamp(std::ceil(total / 0.25), 1.0, 400000.0));
    std::vector<double> sx(count + 1), sz(count + 1);
    for (size_t i = 0; i <= count; ++i) track.at(total * double(i) / double(count), sx[i], sz[i]);
    const double spacing = total / double(count);
    smooth(sx, static_cast<size_t>(kTrackSmoothingMetres / across / spacing));
    smooth(sz, static_cast<size_t>(kTrackSmoothingMetres / across / spacing));
    Polyline path;
    for (size_t i = 0; i <= count; ++i)
        if (path.x.empty() || std::hypot(sx[i] - path.x.back(), sz[i] - path.z.back()) > 1e-9) path.add(sx[i], sz[i]);
    if (path.x.size() < 2) {
        error = "ERROR: Track " + line.name + " has no stretch on the map to follow\n";
        return false;
    }
    const double length = path.length();
    if (!(length * across / speed >= kLeastKeyGap)) {
        error = "ERROR: Track " + line.name + " is too short to follow\n";
        return false;
    }
    // A key every half unit, so that the height follows the ground from
    // sample to sample; further apart only where a key would come sooner
    // than every 20 ms, or the flight would hold too many.
    double keySpacing = std::max(0.5, speed * 0.02 / across);
    keySpacing = std::max(keySpacing, length / double(kMostFlightKeys - 1));
    const size_t keys = std::max<size_t>(1, static_cast<size_t>(std::round(length / keySpacing)));
    keySpacing = length / double(keys);
    const double ahead = std::max({3 * speed, 2 * heightMetres, 60.0}) / across;
    // Up to speed over the first kFollowEaseSeconds at an even acceleration,
    // and down again over the last; on a track too short for both, as far
    // as its middle.
    const double metres = length * across;
    const double ease = std::min(kFollowEaseSeconds, metres / speed);
    const double easeMetres = speed * ease / 2;
    const double flightSeconds = 2 * ease + (metres - 2 * easeMetres) / speed;
    auto secondsAt = [&](double m) {
        if (m < easeMetres) return std::sqrt(2 * m * ease / speed);
        if (m > metres - easeMetres) return flightSeconds - std::sqrt(2 * std::max(0.0, metres - m) * ease / speed);
        return ease + (m - easeMetres) / speed;
    };

    std::vector<double> seconds(keys + 1), x(keys + 1), z(keys + 1), y(keys + 1), heading(keys + 1), pitch(keys + 1);
    for (size_t k = 0; k <= keys; ++k) {
        const double s = keySpacing * double(k);
        path.at(s, x[k], z[k]);
        seconds[k] = k == keys ? flightSeconds : secondsAt(s * across);
        double ground = 0;
        groundMetresAt(map, x[k], z[k], ground);
        y[k] = worldOfMetres(geo, ground + heightMetres, heights);
        double ax = 0, az = 0;
        path.at(s + ahead, ax, az);
        heading[k] = std::atan2(ax - x[k], az - z[k]) * kDegrees;
        if (k > 0) heading[k] = heading[k - 1] + std::remainder(heading[k] - heading[k - 1], 360.0);
        // Toward the track on the ground ahead (its end, past the end).
        double gx = 0, gz = 0, aheadGround = ground;
        path.at(std::min(s + ahead, length), gx, gz);
        groundMetresAt(map, gx, gz, aheadGround);
        const double eye = ground + heightMetres;
        pitch[k] = std::clamp(std::atan2(aheadGround - eye, ahead * across) * kDegrees, -60.0, 20.0);
    }
    holdRate(heading, seconds, kKeyTurnRate);
    holdRate(pitch, seconds, kKeyTurnRate);
    Flight built;
    for (size_t k = 0; k <= keys; ++k) {
        FlightKey key;
        key.seconds = seconds[k];
        key.pose.position = {float(x[k]), float(y[k]), float(z[k])};
        const double h = std::fmod(heading[k], 360.0);
        key.pose.heading = h < 0 ? h + 360 : h;
        key.pose.pitch = pitch[k];
        built.keys.push_back(key);
    }
    flight = std::move(built);
    return true;
}
