#pragma once
// The viewer: a rigid frame with a perspective projection and the view
// frustum that culling tests against. Camera space is x right, y up, z
// forward (left-handed); angles are in degrees.
#include "camera/Vector3.h"

// A perspective projection needs 0 < near < far: a near plane at 0 puts every
// depth at the far plane, near = far divides by zero, and far < near turns
// the depth range inside out. Each leaves a black screen.
bool isValidViewDistance(float nearDist, float farDist);
// Only 0 < fov < 180 degrees gives a finite, non-zero tan(fov / 2), and
// below a hundredth of a degree the projection's scale (1 / tan(fov / 2),
// over 10^4) leaves depth and clipping to rounding: a value of 1e-45 turns
// every frame black. The least field of view is therefore 0.01 degrees.
constexpr float kLeastFieldOfView = 0.01f;
bool isValidFieldOfView(float fovDegrees);

// The projection matrix, column-major, for camera space looking along +z
// (clip w is camera z). Standard: near at depth -1, far at +1. Reversed (for
// a zero-to-one clip range): near at depth 1, far at 0.
void perspectiveMatrix(float tanHalfX, float tanHalfY, float nearDist, float farDist, bool reversed,
                       float out[16]);

// With reversed depth the near plane may come this close (as a fraction of
// the far distance): a float depth buffer still tells apart surfaces a
// ten-thousandth of their distance apart at every distance.
constexpr float kLeastNearOfFar = 1e-7f;

class Camera {
public:
    // Views onto the columns of `matrix`: writing `position` moves the camera.
    Vector3& right;
    Vector3& up;
    Vector3& front;
    Vector3& position;

    float tanHalfX = 0;
    float tanHalfY = 0;
    // The near plane the projection uses; the near distance asked for
    // (setup, setViewDistance) is requestedNear. They differ only while
    // fitNearTo has pulled the plane in.
    float nearDist = 0;
    float requestedNear = 0;
    float farDist = 0;
    float fov = 0;
    float frustumColor[3] = {0.2f, 0.4f, 1.0f};

    // Column-major frame: columns right, up, front, position.
    float matrix[16];
    // Inward unit normals of the left, right, top and bottom planes.
    Vector3 planes[4];
    // The same normals in camera space as (lateral, forward) pairs.
    float planeCoeffs[4][2] = {};
    unsigned screenWidth = 0;
    unsigned screenHeight = 0;

    Camera(float x, float y, float z);
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    // Loads the projection matrix; needs a current GL context.
    void setup(unsigned width, unsigned height, float fovDegrees, float nearDist, float farDist);
    // Both refuse (false, nothing changed) a projection that would not be
    // one: see isValidViewDistance and isValidFieldOfView.
    bool setViewDistance(float nearDist, float farDist);
    bool setFoV(float fovDegrees);
    // Loads the view matrix and recomputes the planes; needs a GL context.
    void apply();
    // The parts of setup and apply that touch no GL state.
    void updateProjection(unsigned width, unsigned height, float fovDegrees, float nearDist, float farDist);
    void updatePlanes();
    // The least near distance the camera may take: the requested one with
    // standard depth; with reversed depth kLeastNearOfFar of the far distance.
    float leastNear() const;
    // With reversed depth the near plane follows the eye down: half the
    // eye's clearance over the nearest surface below it, at most the
    // requested near, at least leastNear(), so a person's eye height keeps
    // the ground under it in view. Reloads the projection when that moves
    // the plane (needs a GL context then). Standard depth keeps the
    // requested near.
    void fitNearTo(float clearance);
    void move(float x, float y, float z, bool world, float scale);
    // Goes through the modelview stack (left as it was); needs a GL context.
    void rotate(float angleDegrees, float x, float y, float z, bool worldAxis);

    // 0 outside, 1 entirely inside, -1 intersecting.
    int sphereInFrustum(const Vector3& center, float radius) const;
    // box: min x, y, z, then max x, y, z. Conservative.
    bool boxInFrustum(const float box[6]) const;
    bool pointsInFrustum(const Vector3 points[8]) const;
    Vector3 project(const Vector3& point) const;

    void drawFrustum(float distance);
};
