// The sky and the water plane around the terrain.
#include "terrain/SkyWater.h"

#include <algorithm>

#include "camera/Camera.h"
#include "render/DepthSetup.h"
#include "render/MaterialManager.h"
#include "render/RenderState.h"
#include "terrain/ProgramSlots.h"

int drawSky(const Camera& camera, GLuint skyTexture) {
    glEnable(GL_TEXTURE_CUBE_MAP);
    glBindTexture(GL_TEXTURE_CUBE_MAP, skyTexture);
    // Every sky fragment lands on the far plane (depth 1, or 0 with reversed
    // depth), where the cleared depth buffer still is wherever no ground was
    // drawn: it passes there and nowhere else. Ground can reach the far
    // plane's depth only within one depth step of it, where its fog has
    // already faded it into the horizon. Only the depth range moves the
    // quad: it keeps its place halfway out, so it still fills the view
    // exactly with the same texture coordinates. It writes no depth, so the
    // water is tested against the ground alone.
    const float farDepth = DepthSetup::FarDepth();
    glDepthFunc(DepthSetup::NearerOrEqualFunc());
    glDepthRange(farDepth, farDepth);
    glDepthMask(GL_FALSE);
    // The texture modulates the current colour, which the overlays of the
    // previous frame left at whatever they drew last.
    RenderState::SetColor(1, 1, 1, 1);

    // Multiplying the view by the camera frame gives camera space: x right,
    // y up, z forward.
    glPushMatrix();
    glMultMatrixf(camera.matrix);
    // The texture matrix turns the view direction into a world direction.
    // It is the camera frame without its position, and the coordinates carry
    // q = 1: drivers that project cube-map coordinates by q (Mesa does) would
    // divide by zero with the frame's translation cancelled through q = 0.
    float rotation[16];
    std::copy(camera.matrix, camera.matrix + 12, rotation);
    rotation[12] = rotation[13] = rotation[14] = 0;
    rotation[15] = 1;
    glMatrixMode(GL_TEXTURE);
    glLoadMatrixf(rotation);

    // The quad fills the view exactly at distance d.
    const float d = (camera.nearDist + camera.farDist) * 0.5f;
    const float sx = camera.tanHalfX * d, sy = camera.tanHalfY * d;
    const float corners[4][2] = {{-sx, sy}, {-sx, -sy}, {sx, -sy}, {sx, sy}};
    glBegin(GL_QUADS);
    for (const auto& c : corners) {
        glTexCoord4f(c[0], c[1], d, 1);
        glVertex3f(c[0], c[1], d);
    }
    glEnd();
    glDepthMask(GL_TRUE);
    glDepthRange(0, 1);
    glDepthFunc(DepthSetup::NearerFunc());

    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    return 6;
}

int drawWater(const Camera& camera, float level, GLuint normalTexture, GLuint vertexProgram, GLuint fragmentProgram) {
    // Without both programs the quad would be an invalid draw; the loaders
    // have already said which file failed.
    if (vertexProgram == 0 || fragmentProgram == 0) return 0;
    RenderState::SetBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    MaterialManager::BindTexture(WaterFragment::NormalUnit, normalTexture);
    RenderState::BindFragmentProgram(fragmentProgram);
    glBindProgramARB(GL_VERTEX_PROGRAM_ARB, vertexProgram);

    const Vector3& eye = camera.position;
    glProgramLocalParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, WaterFragment::Eye, eye.x, eye.y, eye.z, 1);
    glProgramLocalParameter4fARB(GL_VERTEX_PROGRAM_ARB, WaterVertex::Eye, eye.x, eye.y, eye.z, 1);
    // The far distance is handed on, not read back from the projection,
    // whose entries differ between standard and reversed depth.
    glProgramLocalParameter4fARB(GL_VERTEX_PROGRAM_ARB, WaterVertex::WaterLevel, level, camera.farDist, 0, 0);

    // Seen from below the quad shows its back.
    glDisable(GL_CULL_FACE);
    const float e = kWaterHalfExtent, h = level;
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex3f(-e, h, -e);
    glTexCoord2f(1, 0);
    glVertex3f(e, h, -e);
    glTexCoord2f(1, 1);
    glVertex3f(e, h, e);
    glTexCoord2f(0, 1);
    glVertex3f(-e, h, e);
    glEnd();
    glEnable(GL_CULL_FACE);

    RenderState::DisableBlend();
    return 6;
}
