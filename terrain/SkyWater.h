#pragma once
// The scene around the terrain: the cube-mapped sky, drawn after the patches
// wherever they left the far plane, and the translucent water plane drawn
// after the sky.
#include "render/GL.h"

class Camera;

// The water quad reaches this far from the origin in x and z.
constexpr float kWaterHalfExtent = 5000.0f;

// One screen-filling quad halfway between the near and far planes, its
// texture coordinates rotated into world directions by the texture matrix,
// depth tested at the far plane so that it fills only the pixels nothing
// was drawn on since the depth buffer was cleared. Expects no GPU program
// enabled. Leaves cube-map texturing enabled on unit 0, the depth test
// GL_LESS over the range 0 to 1 with depth writes on. Returns the indices
// drawn (6).
int drawSky(const Camera& camera, GLuint skyTexture);

// The water quad at world height `level` with its own programs and the
// normal map on unit 1; blends and leaves blending off. Expects vertex
// programs enabled. Returns the indices drawn: 6, or 0 when a water program
// is missing.
int drawWater(const Camera& camera, float level, GLuint normalTexture, GLuint vertexProgram, GLuint fragmentProgram);
