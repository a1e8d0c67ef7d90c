#pragma once
// The scene around the terrain: the cube-mapped sky drawn first in every
// frame and the translucent water plane drawn after the patches.
#include "render/GL.h"

class Camera;

// Height of the water surface in world units (4172.8 in heightmap samples).
constexpr float kWaterHeight = 8.15f;
// The water quad reaches this far from the origin in x and z.
constexpr float kWaterHalfExtent = 5000.0f;

// One screen-filling quad halfway between the near and far planes, its
// texture coordinates rotated into world directions by the texture matrix.
// Leaves cube-map texturing enabled on unit 0. Returns the indices drawn (6).
int drawSky(const Camera& camera, GLuint skyTexture);

// The water quad with its own programs and the normal map on unit 1; blends
// and leaves blending off. Expects vertex programs enabled. Returns the
// indices drawn: 6, or 0 when a water program is missing.
int drawWater(const Camera& camera, GLuint normalTexture, GLuint vertexProgram, GLuint fragmentProgram);
