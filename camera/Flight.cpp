#include "camera/Flight.h"

#include <algorithm>
#include <cmath>

double flightDuration(const Flight& flight)
{
    if (flight.keys.size() < 2) return 0;
    return flight.keys.back().seconds - flight.keys.front().seconds;
}

// Straight between neighbouring keys, the heading the short way round.
FlightPose flightPoseAt(const Flight& flight, double seconds)
{
    const std::vector<FlightKey>& keys = flight.keys;
    if (keys.empty()) return {};
    if (seconds <= keys.front().seconds) return keys.front().pose;
    if (seconds >= keys.back().seconds) return keys.back().pose;
    auto after = std::upper_bound(keys.begin(), keys.end(), seconds,
                                  [](double t, const FlightKey& key) { return t < key.seconds; });
    const FlightKey& b = *after;
    const FlightKey& a = *(after - 1);
    double span = b.seconds - a.seconds;
    double f = span > 0 ? (seconds - a.seconds) / span : 1.0;
    auto mix = [f](double x, double y) { return x + (y - x) * f; };
    FlightPose pose;
    pose.position = {float(mix(a.pose.position.x, b.pose.position.x)),
                     float(mix(a.pose.position.y, b.pose.position.y)),
                     float(mix(a.pose.position.z, b.pose.position.z))};
    double turn = std::remainder(b.pose.heading - a.pose.heading, 360.0);
    pose.heading = std::fmod(a.pose.heading + turn * f + 360.0, 360.0);
    pose.pitch = mix(a.pose.pitch, b.pose.pitch);
    return pose;
}
