// Placeholder camera: the frame only; projection, culling and drawing to come.
#include "camera/Camera.h"

static Vector3& column(float* matrix, int i) { return *reinterpret_cast<Vector3*>(matrix + 4 * i); }

Camera::Camera(float x, float y, float z)
    : right(column(matrix, 0)), up(column(matrix, 1)), front(column(matrix, 2)), position(column(matrix, 3)),
      matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1} {}

void Camera::setup(unsigned, unsigned, float, float, float) {}
void Camera::setViewDistance(float, float) {}
void Camera::setFoV(float) {}
void Camera::apply() {}
void Camera::move(float, float, float, bool, float) {}
void Camera::rotate(float, float, float, float, bool) {}
int Camera::sphereInFrustum(const Vector3&, float) const { return 0; }
bool Camera::boxInFrustum(const float*) const { return false; }
bool Camera::pointsInFrustum(const Vector3*) const { return false; }
Vector3 Camera::project(const Vector3&) const { return {}; }
void Camera::drawFrustum(float) {}
