/*
 * Holds three floats, zero by default; FlightPose compares them one by one.
 */
#pragma once

struct Vector3 {
    float x = 0, y = 0, z = 0;
};
