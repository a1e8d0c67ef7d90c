#pragma once
// The frame's pixel floor on a software rasteriser: every pixel of the window
// shaded exactly once with the terrain's fragment program, the share of the
// window the water covered shaded once more with the water's, blended as the
// water is, and the frame's fixed costs (swap, clear, overlays). No level of
// detail and no drawing order can make a frame of the same picture cheaper.
#include "render/GL.h"

class Terrain;

// Draws and finishes one such frame; waterShare is the fraction of the
// window's pixels the water covered in the frame measured.
void drawFillFrame(Terrain& terrain, double waterShare);

// The triangle floor's fragment program: one constant colour, no texture and
// no interpolated input. The limit frame shaded with it costs what the
// triangles themselves cost (vertex program, set-up, rasterisation, depth
// test) with shading taken away. Made on the first call.
GLuint bareFragmentProgram();
