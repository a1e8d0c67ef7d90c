// The debugging view from a fixed point outside, and the main camera's
// frustum drawn as a pyramid into that view.
#include "camera/ExternalView.h"

#include "camera/Camera.h"
#include "render/DepthSetup.h"
#include "render/GL.h"
#include "render/RenderState.h"

namespace {

Vector3 offset(const Vector3& base, float a, const Vector3& u, float b, const Vector3& v) {
    return {base.x + a * u.x + b * v.x, base.y + a * u.y + b * v.y, base.z + a * u.z + b * v.z};
}

void vertex(const Vector3& v) { glVertex3f(v.x, v.y, v.z); }

}  // namespace

void applyExternalView() {
    // Above and behind the start position, turned towards it and looking
    // down, so the whole pyramid of a camera near the origin is in view.
    Camera outside(200, 400, -150);
    outside.rotate(-50, 0, 1, 0, false);
    outside.rotate(50, 1, 0, 0, false);
    outside.apply();
}

void Camera::drawFrustum(float distance) {
    if (distance == 0) distance = farDist;
    Vector3 farCentre = offset(position, distance, front, 0, front);
    float halfHeight = tanHalfY * distance;
    float halfWidth = tanHalfX * distance;
    Vector3 tr = offset(farCentre, halfHeight, up, halfWidth, right);
    Vector3 tl = offset(farCentre, halfHeight, up, -halfWidth, right);
    Vector3 br = offset(farCentre, -halfHeight, up, halfWidth, right);
    Vector3 bl = offset(farCentre, -halfHeight, up, -halfWidth, right);

    const float r = frustumColor[0], g = frustumColor[1], b = frustumColor[2];
    RenderState::DisableBlend();
    RenderState::SetColor(r * r, g * g, b * b, 1);
    glBegin(GL_LINE_LOOP);
    vertex(position), vertex(tr), vertex(tl), vertex(position), vertex(br), vertex(bl);
    glEnd();
    glBegin(GL_LINES);
    vertex(tr), vertex(br), vertex(tl), vertex(bl);
    glEnd();

    // Faces at half opacity, pushed back a little so the edges stay visible.
    RenderState::DisableTexture2D();
    RenderState::SetColor(2 * r, 2 * g, 2 * b, 0.5f);
    RenderState::SetBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_POLYGON_OFFSET_FILL);
    const float away = DepthSetup::AwaySign();
    glPolygonOffset(away, away);
    glBegin(GL_TRIANGLE_FAN);
    vertex(position), vertex(tr), vertex(tl), vertex(bl), vertex(br), vertex(tr);
    glEnd();
    glBegin(GL_QUADS);
    vertex(br), vertex(bl), vertex(tl), vertex(tr);
    glEnd();
    glDisable(GL_POLYGON_OFFSET_FILL);
    RenderState::SetColor(1, 1, 1, 1);
}
