// The camera frame, its perspective projection and the view-frustum tests.
// A camera that was never set up keeps every projection field and plane at
// zero: it can still be applied for its view matrix (the external view does
// exactly that) but culls everything away until setup runs.
#include "camera/Camera.h"

#include <algorithm>
#include <cmath>

#include "render/DepthSetup.h"
#include "render/GL.h"

namespace {

Vector3& column(float* matrix, int i) { return *reinterpret_cast<Vector3*>(matrix + 4 * i); }

float dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vector3 sub(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

Vector3 combine(float a, const Vector3& u, float b, const Vector3& v) {
    return {a * u.x + b * v.x, a * u.y + b * v.y, a * u.z + b * v.z};
}

}  // namespace

Camera::Camera(float x, float y, float z)
    : right(column(matrix, 0)), up(column(matrix, 1)), front(column(matrix, 2)), position(column(matrix, 3)),
      matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1} {}

void perspectiveMatrix(float tanHalfX, float tanHalfY, float nearD, float farD, bool reversed, float out[16]) {
    std::fill(out, out + 16, 0.0f);
    out[0] = 1 / tanHalfX;
    out[5] = 1 / tanHalfY;
    out[11] = 1;
    if (reversed) {
        // depth = A + B / z: 1 at z = near, 0 at z = far.
        out[10] = -nearD / (farD - nearD);
        out[14] = farD * nearD / (farD - nearD);
    } else {
        out[10] = (farD + nearD) / (farD - nearD);
        out[14] = 2 * farD * nearD / (nearD - farD);
    }
}

namespace {

void loadProjection(const Camera& camera) {
    float projection[16];
    perspectiveMatrix(camera.tanHalfX, camera.tanHalfY, camera.nearDist, camera.farDist, DepthSetup::Reversed(),
                      projection);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(projection);
    glMatrixMode(GL_MODELVIEW);
}

}  // namespace

void Camera::setup(unsigned width, unsigned height, float fovDegrees, float nearD, float farD) {
    updateProjection(width, height, fovDegrees, nearD, farD);
    loadProjection(*this);
}

float Camera::leastNear() const {
    if (!DepthSetup::Reversed()) return requestedNear;
    return std::min(requestedNear, farDist * kLeastNearOfFar);
}

void Camera::fitNearTo(float clearance) {
    float fitted = requestedNear;
    // Written so that a clearance that is not a number keeps the request.
    if (DepthSetup::Reversed() && clearance * 0.5f < requestedNear) fitted = std::max(leastNear(), clearance * 0.5f);
    if (fitted == nearDist) return;
    nearDist = fitted;
    loadProjection(*this);
}

void Camera::updateProjection(unsigned width, unsigned height, float fovDegrees, float nearD, float farD) {
    screenWidth = width;
    screenHeight = height;
    fov = fovDegrees;
    nearDist = nearD;
    requestedNear = nearD;
    farDist = farD;

    tanHalfY = static_cast<float>(std::tan(fov * 3.141592 / 360));
    // A zero height would make the aspect ratio infinite and the whole
    // projection meaningless; such a screen is treated as square.
    tanHalfX = height != 0 ? screenWidth * tanHalfY / screenHeight : tanHalfY;

    float s1 = std::sqrt(tanHalfX * tanHalfX + 1);
    float s2 = std::sqrt(tanHalfY * tanHalfY + 1);
    planeCoeffs[0][0] = 1 / s1;
    planeCoeffs[0][1] = tanHalfX / s1;
    planeCoeffs[1][0] = -1 / s1;
    planeCoeffs[1][1] = tanHalfX / s1;
    planeCoeffs[2][0] = -1 / s2;
    planeCoeffs[2][1] = tanHalfY / s2;
    planeCoeffs[3][0] = 1 / s2;
    planeCoeffs[3][1] = tanHalfY / s2;
}

bool isValidViewDistance(float nearD, float farD) {
    return std::isfinite(nearD) && std::isfinite(farD) && nearD > 0 && farD > nearD;
}

bool isValidFieldOfView(float fovDegrees) { return fovDegrees >= kLeastFieldOfView && fovDegrees < 180; }

bool Camera::setViewDistance(float nearD, float farD) {
    if (!isValidViewDistance(nearD, farD)) return false;
    setup(screenWidth, screenHeight, fov, nearD, farD);
    return true;
}

bool Camera::setFoV(float fovDegrees) {
    if (!isValidFieldOfView(fovDegrees)) return false;
    setup(screenWidth, screenHeight, fovDegrees, requestedNear, farDist);
    return true;
}

void Camera::apply() {
    float viewmatrix[16] = {
        right.x, up.x, front.x, 0,
        right.y, up.y, front.y, 0,
        right.z, up.z, front.z, 0,
        -dot(right, position), -dot(up, position), -dot(front, position), 1,
    };
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(viewmatrix);
    updatePlanes();
}

void Camera::updatePlanes() {
    planes[0] = combine(planeCoeffs[0][0], right, planeCoeffs[0][1], front);
    planes[1] = combine(planeCoeffs[1][0], right, planeCoeffs[1][1], front);
    planes[2] = combine(planeCoeffs[2][0], up, planeCoeffs[2][1], front);
    planes[3] = combine(planeCoeffs[3][0], up, planeCoeffs[3][1], front);
}

void Camera::move(float x, float y, float z, bool world, float scale) {
    Vector3 to = position;
    if (world) {
        to.x += scale * x;
        to.y += scale * y;
        to.z += scale * z;
    } else {
        to.x += scale * (x * right.x + y * up.x + z * front.x);
        to.y += scale * (x * right.y + y * up.y + z * front.y);
        to.z += scale * (x * right.z + y * up.z + z * front.z);
    }
    // A step beyond a float's range (a speed near the largest float, held for
    // a while) would leave the camera infinite and every frame after it NaN:
    // such a step is not taken.
    if (std::isfinite(to.x) && std::isfinite(to.y) && std::isfinite(to.z)) position = to;
}

void Camera::rotate(float angleDegrees, float x, float y, float z, bool worldAxis) {
    // An axis of length zero has no direction; some drivers would turn the
    // frame into NaNs, so there is nothing to turn about.
    const float largest = std::max({std::fabs(x), std::fabs(y), std::fabs(z)});
    if (largest == 0) return;
    // GL normalises the axis in float: a component near the largest float
    // overflows its length and collapses the frame to nothing, and a length
    // below 1e-4 is taken as no axis. Divided by its largest component the
    // axis keeps its direction with a length between 1 and 2.
    x /= largest;
    y /= largest;
    z /= largest;
    if (worldAxis) {
        Vector3 axis{x, y, z};
        x = dot(axis, right);
        y = dot(axis, up);
        z = dot(axis, front);
        if (x == 0 && y == 0 && z == 0) return;
    }
    glPushMatrix();
    glLoadMatrixf(matrix);
    glRotatef(angleDegrees, x, y, z);
    glGetFloatv(GL_MODELVIEW_MATRIX, matrix);
    glPopMatrix();
}

int Camera::sphereInFrustum(const Vector3& center, float radius) const {
    Vector3 d = sub(center, position);
    float depth = dot(front, d);
    if (nearDist > depth + radius) return 0;
    if (farDist < depth - radius) return 0;
    float distances[4];
    for (int i = 0; i < 4; i++) {
        distances[i] = dot(planes[i], d);
        if (distances[i] < -radius) return 0;
    }
    if (nearDist < depth - radius && depth + radius < farDist && radius < distances[0] &&
        radius < distances[1] && radius < distances[2] && radius < distances[3])
        return 1;
    return -1;
}

bool Camera::boxInFrustum(const float box[6]) const {
    Vector3 low{box[0], box[1], box[2]};
    Vector3 high{box[3], box[4], box[5]};
    Vector3 tmpcorners[8];
    for (int i = 0; i < 8; i++) {
        tmpcorners[i].x = (i & 1) ? high.x : low.x;
        tmpcorners[i].z = (i & 2) ? high.z : low.z;
        tmpcorners[i].y = (i & 4) ? high.y : low.y;
    }
    return pointsInFrustum(tmpcorners);
}

bool Camera::pointsInFrustum(const Vector3 points[8]) const {
    // Points outside each side: x below, x above, y below, y above, near, far.
    int outside[6] = {};
    for (int i = 0; i < 8; i++) {
        Vector3 d = sub(points[i], position);
        float cx = dot(right, d), cy = dot(up, d), cz = dot(front, d);
        float limitX = tanHalfX * cz, limitY = tanHalfY * cz;
        bool inX = -limitX <= cx && cx <= limitX;
        bool inY = -limitY <= cy && cy <= limitY;
        bool inZ = nearDist <= cz && cz <= farDist;
        if (inX && inY && inZ) return true;

        if (cx < -limitX)
            outside[0]++;
        else if (cx > limitX)
            outside[1]++;
        if (cy < -limitY)
            outside[2]++;
        else if (cy > limitY)
            outside[3]++;
        if (cz < nearDist)
            outside[4]++;
        else if (cz > farDist)
            outside[5]++;
    }
    for (int count : outside)
        if (count == 8) return false;
    return true;
}

Vector3 Camera::project(const Vector3& point) const {
    Vector3 d = sub(point, position);
    float cx = dot(right, d), cy = dot(up, d), cz = dot(front, d);
    float width = static_cast<float>(screenWidth), height = static_cast<float>(screenHeight);
    return {(width * cx / (cz * tanHalfX) + width) * 0.5f, (height * cy / (cz * tanHalfY) + height) * 0.5f, cz};
}
