#include "camera/Pose.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "camera/Camera.h"

namespace {

constexpr double kDegrees = 180.0 / 3.14159265358979323846;

// The frame that camsetangles builds, computed in double and stored as float
// so that the same two texts give the same matrix in any run.
void anglesToFrame(double heading, double pitch, float out[9]) {
    // One frame per direction: -90 and 270, 0 and 360 give the same bits.
    heading = std::fmod(heading, 360.0);
    if (heading < 0) heading += 360;
    if (pitch > 90) pitch = 90;
    if (pitch < -90) pitch = -90;
    const double h = heading / kDegrees, p = pitch / kDegrees;
    const double sh = std::sin(h), ch = std::cos(h), sp = std::sin(p), cp = std::cos(p);
    // right, up, front; up = front x right keeps the frame left-handed as the
    // camera's own (identity: right +x, up +y, front +z).
    const double frame[9] = {ch, 0, -sh, -sp * sh, cp, -sp * ch, sh * cp, sp, ch * cp};
    for (int i = 0; i < 9; ++i) out[i] = static_cast<float>(frame[i]);
}

// Shortest fixed-point text (the console takes no exponent) of a float that
// reads back as the same float.
void shortestFloat(float value, char* out, size_t size) {
    for (int decimals = 0; decimals <= 60; ++decimals) {
        std::snprintf(out, size, "%.*f", decimals, double(value));
        if (static_cast<float>(std::strtod(out, nullptr)) == value) return;
    }
}

// "135.0000000" reads as "135".
void trimZeros(char* text) {
    char* end = text + std::strlen(text);
    if (!std::strchr(text, '.')) return;
    while (end > text && end[-1] == '0') *--end = 0;
    if (end > text && end[-1] == '.') *--end = 0;
}

bool rebuilds(double heading, double pitch, const float frame[9]) {
    float rebuilt[9];
    anglesToFrame(heading, pitch, rebuilt);
    return std::memcmp(rebuilt, frame, sizeof rebuilt) == 0;
}

// Writes the angle texts with the fewest decimals (up to 7) whose frame is
// `frame`; false when none is. The angles read back from a float frame are
// off by about a float's step, so each rounding's neighbours are tried too.
bool anglesFor(const float frame[9], const PoseAngles& exact, char* heading, char* pitch, size_t size) {
    double step = 1;
    for (int decimals = 0; decimals <= 7; ++decimals, step /= 10) {
        const double h0 = std::round(exact.heading / step) * step, p0 = std::round(exact.pitch / step) * step;
        for (int dh = -1; dh <= 1; ++dh)
            for (int dp = -1; dp <= 1; ++dp) {
                std::snprintf(heading, size, "%.*f", decimals, h0 + dh * step);
                std::snprintf(pitch, size, "%.*f", decimals, p0 + dp * step);
                if (rebuilds(std::strtod(heading, nullptr), std::strtod(pitch, nullptr), frame)) return true;
            }
    }
    return false;
}

}  // namespace

PoseAngles cameraAngles(const Camera& camera) {
    const Vector3& f = camera.front;
    const double horizontal = std::hypot(double(f.x), double(f.z));
    PoseAngles angles;
    // Looking straight up or down the front axis has no heading; the right
    // axis, level with roll 0, still has.
    angles.heading = horizontal > 1e-6 ? std::atan2(double(f.x), double(f.z)) * kDegrees
                                       : std::atan2(-double(camera.right.z), double(camera.right.x)) * kDegrees;
    if (angles.heading < 0) angles.heading += 360;
    if (angles.heading >= 360) angles.heading -= 360;
    angles.pitch = std::atan2(double(f.y), horizontal) * kDegrees;
    return angles;
}

void setCameraAngles(Camera& camera, double heading, double pitch) {
    float frame[9];
    anglesToFrame(heading, pitch, frame);
    for (int axis = 0; axis < 3; ++axis)
        for (int i = 0; i < 3; ++i) camera.matrix[axis * 4 + i] = frame[axis * 3 + i];
}

bool formatPoseLines(const Camera& camera, char* out, size_t size) {
    return formatPoseLines(camera, camera.position.y, out, size);
}

bool formatPoseLines(const Camera& camera, float poseHeight, char* out, size_t size) {
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(camera.matrix[i])) return false;
    if (!std::isfinite(poseHeight)) return false;
    char x[80], y[80], z[80];
    shortestFloat(camera.position.x, x, sizeof x);
    shortestFloat(poseHeight, y, sizeof y);
    shortestFloat(camera.position.z, z, sizeof z);

    // The fewest decimals that rebuild the camera's own frame bit for bit,
    // as for any pose camsetangles set.
    const PoseAngles exact = cameraAngles(camera);
    float own[9];
    for (int axis = 0; axis < 3; ++axis)
        for (int i = 0; i < 3; ++i) own[axis * 3 + i] = camera.matrix[axis * 4 + i];
    char heading[48], pitch[48];
    // Otherwise 7 decimals: 1e-7 degrees is 2e-9 radians, far below a
    // float's step at 1 (1.2e-7), so the frame differs from the camera's by
    // the float steps its angles were read back with, and no pixel moves.
    if (!anglesFor(own, exact, heading, pitch, sizeof heading)) {
        std::snprintf(heading, sizeof heading, "%.7f", exact.heading);
        std::snprintf(pitch, sizeof pitch, "%.7f", exact.pitch);
        trimZeros(heading);
        trimZeros(pitch);
    }
    int written = std::snprintf(out, size, "camsetposition %s %s %s\ncamsetangles %s %s\n", x, y, z, heading, pitch);
    return written > 0 && static_cast<size_t>(written) < size;
}
