/*
 * Switches GL to the overlay projection and back; begin2D pushes both matrix stacks and end2D pops
 * them, so the calls must pair.
 */
#include "app/Overlay.h"

#include "render/GL.h"
#include "render/RenderState.h"

void begin2D() {
    // Column-major: x becomes 0.02x - 1 and y becomes 1 - 0.02y, so (50, 50) is the centre.
    static const float overlay[16] = {0.02f, 0, 0, 0, 0, -0.02f, 0, 0, 0, 0, -1, 0, -1, 1, 0, 1};
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadMatrixf(overlay);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    RenderState::SetBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_DEPTH_TEST);
}

void end2D() {
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glEnable(GL_DEPTH_TEST);
    RenderState::DisableBlend();
}
