/*
 * Turns a frame number into a camera pose: the frame's fraction of the flight selects a leg from a
 * fixed table, and the pose is eased between that leg's two ends. Placing the camera then builds
 * its axes from the angles and adds the ground height under it.
 */
#include "bench/flight/FlightPath.h"

#include <algorithm>
#include <cmath>

#include "camera/Camera.h"
#include "terrain/Terrain.h"

namespace {

float mix(float a, float b, float t) {
    const float smooth = t * t * (3 - 2 * t);
    return a + (b - a) * smooth;
}

// One leg of the flight: the pose at its start and its end.
struct Leg {
    float end;  // fraction of the flight at which the leg ends
    BenchFlightPose from, to;
};

// The ends must rise from leg to leg, since each leg's length is the difference of two ends and is
// divided by. Each leg starts at the pose where the one before it stopped, which keeps the path
// free of jumps.
const Leg legs[] = {
    {0.35f, {-450, -200, 6, 90, -4}, {150, -200, 6, 90, -4}},       // low pass
    {0.60f, {150, -200, 6, 90, -4}, {300, -200, 400, 90, -25}},     // climb
    {0.80f, {300, -200, 400, 90, -25}, {300, -200, 400, 0, 0}},     // turn toward the horizon
    {1.00f, {300, -200, 400, 0, 0}, {300, -200, 150, 0, -90}},      // look straight down
};

}  // namespace

BenchFlightPose flightPose(int frame, int frames) {
    const float t = frames > 1 ? float(frame) / float(frames - 1) : 0;
    float start = 0;
    for (const Leg& leg : legs) {
        if (t <= leg.end || &leg == &legs[std::size(legs) - 1]) {
            // Frame 95 of 201 gives t = 0.475, in the second leg: u = 0.125 / 0.25 = 0.5, so x is
            // 225 and the height 203.
            const float u = std::clamp((t - start) / (leg.end - start), 0.0f, 1.0f);
            return {mix(leg.from.x, leg.to.x, u), mix(leg.from.z, leg.to.z, u),
                    mix(leg.from.aboveGround, leg.to.aboveGround, u), mix(leg.from.yawDegrees, leg.to.yawDegrees, u),
                    mix(leg.from.pitchDegrees, leg.to.pitchDegrees, u)};
        }
        start = leg.end;
    }
    return legs[0].from;
}

void placeCamera(Camera& camera, const Terrain& terrain, const BenchFlightPose& pose) {
    const double yaw = pose.yawDegrees * M_PI / 180, pitch = pose.pitchDegrees * M_PI / 180;
    camera.right = Vector3{float(std::cos(yaw)), 0, float(-std::sin(yaw))};
    camera.up = Vector3{float(-std::sin(yaw) * std::sin(pitch)), float(std::cos(pitch)),
                        float(-std::cos(yaw) * std::sin(pitch))};
    camera.front =
        Vector3{float(std::sin(yaw) * std::cos(pitch)), float(std::sin(pitch)), float(std::cos(yaw) * std::cos(pitch))};
    camera.position = Vector3{pose.x, terrain.HeightAt(pose.x, pose.z, 1) + pose.aboveGround, pose.z};
}
