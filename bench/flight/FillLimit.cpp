#include "bench/flight/FillLimit.h"
#include "bench/flight/LimitMesh.h"

#include <cmath>
#include <cstring>

#include "app/App.h"
#include "camera/Camera.h"
#include "render/GL.h"
#include "render/MaterialManager.h"
#include "render/RenderState.h"
#include "terrain/ProgramSlots.h"
#include "terrain/Terrain.h"

namespace {

// Window-filling quads in clip space, without a vertex program: the texture
// coordinates go to the fragment programs as given. Depth tested and written
// like the ground; the water's band lies nearer so that it passes too.
void quad(float top, float depth, void (*corner)(float x, float y)) {
    const float xs[4] = {-1, 1, 1, -1}, ys[4] = {-1, -1, top, top};
    glBegin(GL_QUADS);
    for (int i = 0; i < 4; ++i) {
        corner(xs[i], ys[i]);
        glVertex3f(xs[i], ys[i], depth);
    }
    glEnd();
}

// The base and blend maps about one texel a pixel on the 1024 maps, the
// detail texture repeated as on patches some 30 pixels wide; a fog factor
// halfway. The sampling costs the same wherever mipmaps pick the level.
void groundCorner(float x, float y) {
    glMultiTexCoord4f(GL_TEXTURE0, 0.5f * (x + 1), 0.375f * (y + 1), 16 * (x + 1), 12 * (y + 1));
    glMultiTexCoord4f(GL_TEXTURE1, 0.5f, 0, 0, 0);
}

// Ripples and swell tiled as across the water plane, a view vector from an
// eye 40 units up to ground 50 to 1000 units away, the far scale of a view
// distance of 1500, the eye above the surface.
void waterCorner(float x, float y) {
    const float distance = 50 + 475 * (y + 1);
    glMultiTexCoord2f(GL_TEXTURE0, 20 * (x + 1), 3 * (y + 1));
    glMultiTexCoord2f(GL_TEXTURE1, 9 * (y + 1), -9 * (x + 1));
    glMultiTexCoord4f(GL_TEXTURE2, x * distance, -40, distance, 0);
    glMultiTexCoord4f(GL_TEXTURE3, 0, std::sqrt(10.0f) / 1500, 1, 0);
}

}  // namespace

void drawFillFrame(Terrain& terrain, double waterShare) {
    updateFrame();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    bindGroundShading(terrain);
    quad(1, 0, groundCorner);

    if (waterShare > 0 && terrain.Resources().waterFragmentProgram) {
        RenderState::SetBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glBindTexture(GL_TEXTURE_CUBE_MAP, terrain.Resources().skyTexture);
        MaterialManager::BindTexture(1, terrain.Resources().waterNormalTexture);
        RenderState::BindFragmentProgram(terrain.Resources().waterFragmentProgram);
        const Vector3& eye = terrain.ViewCamera().position;
        glProgramLocalParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, WaterFragment::Eye, eye.x, eye.y, eye.z, 1);
        quad(float(2 * waterShare - 1), -0.5f, waterCorner);
        RenderState::DisableBlend();
    }

    RenderState::DisableFragmentProgram();
    RenderState::DisableTexture2D();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    renderFrame();
    glFinish();
}

GLuint bareFragmentProgram() {
    static GLuint program = 0;
    if (program) return program;
    static const char text[] = "!!ARBfp1.0\nMOV result.color, { 0.5, 0.5, 0.5, 1.0 };\nEND\n";
    glGenProgramsARB(1, &program);
    glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, program);
    glProgramStringARB(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(std::strlen(text)), text);
    // Leave the bound program as the render-state cache has it.
    glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, RenderState::record().boundFragmentProgram);
    return program;
}
