// Placeholder: passes every call to GL without caching.
#include "render/RenderState.h"

namespace RenderState {
Record& record() {
    static Record r;
    return r;
}
void SetBlendFunc(GLenum src, GLenum dst) {
    glEnable(GL_BLEND);
    glBlendFunc(src, dst);
}
void DisableBlend() { glDisable(GL_BLEND); }
void SetColor(float r, float g, float b, float a) { glColor4f(r, g, b, a < 0 ? 1 : a); }
void SetAlpha(float a) { glColor4f(1, 1, 1, a); }
void DisableTexture2D() { glDisable(GL_TEXTURE_2D); }
void BindFragmentProgram(GLuint) {}
void DisableFragmentProgram() {}
}  // namespace RenderState
