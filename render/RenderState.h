#pragma once
// Cache of the GL states switched many times a frame: blending, the current
// colour, 2D texturing on unit 0 and the ARB fragment program. An operation
// reaches GL only when the requested state differs from the cached one.
#include "render/GL.h"

namespace RenderState {

struct Record {
    bool blendEnabled = false;
    GLenum blendSrc = 0;
    GLenum blendDst = 0;
    float color[4] = {1, 0, 0, 0};
    bool texture2DEnabled = true;
    bool fragmentProgramEnabled = false;
    GLuint boundFragmentProgram = 0;
};
Record& record();

void SetBlendFunc(GLenum src, GLenum dst);
void DisableBlend();
// a < 0 keeps the cached alpha.
void SetColor(float r, float g, float b, float a);
void SetAlpha(float a);
void DisableTexture2D();
void BindFragmentProgram(GLuint program);
void DisableFragmentProgram();

}  // namespace RenderState
