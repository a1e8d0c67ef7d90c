#pragma once
// A camera flight: poses at given times, and the pose at any time between.
// GL-free, so flights are built, saved and sampled without a window.
#include <vector>

#include "camera/Vector3.h"

struct FlightPose {
    Vector3 position;
    double heading = 0;  // degrees from north, clockwise toward east
    double pitch = 0;    // degrees above the horizon
};

struct FlightKey {
    double seconds = 0;  // from the flight's start
    FlightPose pose;
};

struct Flight {
    std::vector<FlightKey> keys;  // in time order, the first at 0
};

// Seconds from the first key to the last; 0 for fewer than two keys.
double flightDuration(const Flight& flight);
// The pose `seconds` after the start, held to the first and the last key.
// A flight without keys gives the default pose.
FlightPose flightPoseAt(const Flight& flight, double seconds);
