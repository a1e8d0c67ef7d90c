/*
 * Filters GL state changes through one shared Record: each function compares the request with it,
 * and calls GL and updates the Record only on a difference. This holds only while Record and GL
 * agree, so code that changes these states directly must put them back.
 */
#include "render/RenderState.h"

namespace RenderState {

Record& record() {
    static Record r;
    return r;
}

void SetBlendFunc(GLenum src, GLenum dst) {
    Record& r = record();
    if (!r.blendEnabled) {
        glEnable(GL_BLEND);
        r.blendEnabled = true;
    }
    // The factors stay recorded while blending is off, so switching it back on with the same pair
    // needs no glBlendFunc.
    if (src == r.blendSrc && dst == r.blendDst) return;
    r.blendSrc = src;
    r.blendDst = dst;
    glBlendFunc(src, dst);
}

void DisableBlend() {
    Record& r = record();
    if (!r.blendEnabled) return;
    glDisable(GL_BLEND);
    r.blendEnabled = false;
}

namespace {

// Plain float inequality: a NaN never equals anything, so it always counts
// as a change.
bool store(float& cached, float value) {
    if (!(cached != value)) return false;
    cached = value;
    return true;
}

}  // namespace

void SetColor(float red, float green, float blue, float alpha) {
    Record& r = record();
    bool changed = store(r.color[0], red);
    // The |= form stores every component; a short-circuiting || would skip the rest after the
    // first change.
    changed |= store(r.color[1], green);
    changed |= store(r.color[2], blue);
    if (!(alpha < 0)) changed |= store(r.color[3], alpha);
    if (changed) glColor4fv(r.color);
}

void SetAlpha(float alpha) {
    Record& r = record();
    if (store(r.color[3], alpha)) glColor4fv(r.color);
}

void DisableTexture2D() {
    Record& r = record();
    if (!r.texture2DEnabled) return;
    glDisable(GL_TEXTURE_2D);
    r.texture2DEnabled = false;
}

void BindFragmentProgram(GLuint program) {
    Record& r = record();
    if (!r.fragmentProgramEnabled) {
        glEnable(GL_FRAGMENT_PROGRAM_ARB);
        r.fragmentProgramEnabled = true;
    }
    // Disabling keeps the binding, so returning to the same program only needs the enable above.
    if (program == r.boundFragmentProgram) return;
    glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, program);
    r.boundFragmentProgram = program;
}

void DisableFragmentProgram() {
    Record& r = record();
    if (!r.fragmentProgramEnabled) return;
    glDisable(GL_FRAGMENT_PROGRAM_ARB);
    r.fragmentProgramEnabled = false;
}

}  // namespace RenderState
