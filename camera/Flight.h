#pragma once
// A camera flight: poses at given times, and the pose at any time between.
// GL-free, so flights are built, saved and sampled without a window.
//
// The path runs on a centripetal Catmull-Rom curve through the keys' places
// (no loops or cusps where keys bunch up), at an even speed along the curve
// between keys that changes smoothly at each key, easing out of the first
// key and into the last. Headings turn the short way round and, like the
// pitch, move without overshooting a key. Where the curve would dip under
// the least height the camera may take, it is lifted (liftFlight).
#include <functional>
#include <vector>

#include "camera/Vector3.h"

struct FlightPose {
    Vector3 position;
    double heading = 0;  // degrees from north, clockwise toward east
    double pitch = 0;    // degrees above the horizon

    bool operator==(const FlightPose& other) const {
        return position.x == other.position.x && position.y == other.position.y &&
               position.z == other.position.z && heading == other.heading && pitch == other.pitch;
    }
};

struct FlightKey {
    double seconds = 0;  // from the flight's start
    FlightPose pose;

    bool operator==(const FlightKey&) const = default;
};

// The curve worked out for a set of keys: each segment's arc-length table
// and the lift that keeps it above the floor. Made by prepareFlight and
// liftFlight; used only while `keys` are the flight's keys.
struct FlightPath {
    std::vector<FlightKey> keys;
    // Arc length from the first key to each key, along the unlifted curve.
    std::vector<double> keyLength;
    // Each key's time, pitch, and heading unwound so that each turns the
    // short way from the one before: what the pose is eased between.
    std::vector<double> keySeconds, keyPitch, keyHeading;
    // Per segment, kSegmentSamples + 1 arc lengths from the segment's start
    // at evenly spaced curve parameters (float: a flight of many keys holds
    // one such table for each).
    std::vector<float> segmentTable;
    // Height added at every `liftStep` of arc length from the start; empty
    // when nothing is lifted.
    double liftStep = 0;
    std::vector<float> lift;

    static constexpr int kSegmentSamples = 32;
};

struct Flight {
    std::vector<FlightKey> keys;  // in time order, the first at 0
    FlightPath path;
};

// Seconds from the first key to the last; 0 for fewer than two keys.
double flightDuration(const Flight& flight);
// The pose `seconds` after the start, held to the first and the last key.
// A flight without keys gives the default pose. On a path lifted for the
// flight's keys, the lifted pose.
FlightPose flightPoseAt(const Flight& flight, double seconds);

// The lowest height (world y) the camera may take over world (x, z).
using FlightFloor = std::function<double(double x, double z)>;

// Works out the path for the flight's keys, without lift.
void prepareFlight(Flight& flight);
// Works out the path and lifts it wherever it would run under `floor`: each
// place below it raises the path by a smooth bump as wide as eight times its
// depth (at most kMostLiftReach), narrowed so that no bump reaches a key.
// A key under the floor itself is raised onto it. The floor is taken to
// bend only on the lines where x, z, x + z or x - z is a whole number (a
// heightmap's cells and their diagonals), which are all checked.
void liftFlight(Flight& flight, const FlightFloor& floor);
// How far a single dip's lift reaches along the path, world units.
constexpr double kMostLiftReach = 200;

// Points of the path as flown (lifted), at most `step` apart along it, the
// first key's place first and the last key's last: for lengths and checks.
std::vector<Vector3> flightPathPoints(const Flight& flight, double step);
// The length of the path as flown, world units.
double flightLength(const Flight& flight);

// A flight's key times: each key that many seconds after the one before.
// The gaps a flight can take between two keys, seconds.
constexpr double kLeastKeyGap = 0.001, kMostKeyGap = 100000;
// Keys a flight may hold.
constexpr size_t kMostFlightKeys = 100000;
