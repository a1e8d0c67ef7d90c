#pragma once
// Absolute view direction of a camera, as a person reads a map: heading in
// degrees from north (+z) turning clockwise toward east (+x), pitch in degrees
// above the horizon. GL-free: the frame is written straight into the matrix.
#include <cstddef>

class Camera;

struct PoseAngles {
    double heading = 0;  // 0 .. 360
    double pitch = 0;    // -90 .. 90
};

PoseAngles cameraAngles(const Camera& camera);
// Builds the frame with roll 0; the position is kept. Pitch is held to
// -90 .. 90, beyond which the same view has another heading.
void setCameraAngles(Camera& camera, double heading, double pitch);

// The two console lines that restore the camera's pose ("camsetposition X Y Z"
// and "camsetangles HEADING PITCH", each ending in "\n"), with as few digits
// as rebuild the same frame bit for bit. False when `size` is too small, and
// when the position or the frame holds a number that is not finite: such a
// line could not be typed back.
bool formatPoseLines(const Camera& camera, char* out, size_t size);
// The same with `poseHeight` written for the position's y.
bool formatPoseLines(const Camera& camera, float poseHeight, char* out, size_t size);
