#pragma once
// The scene around the terrain: the cube-mapped sky, drawn after the patches
// wherever they left the far plane, and the translucent water plane drawn
// after the sky.
#include <vector>

#include "render/GL.h"

class Camera;
struct LoadedMap;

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

// The water of a map that came with its own (LoadedMap's WaterLevels, read
// from NAME.water) as triangles, made once per map: each body's whole cells
// (its runs along the rows) and its shore's cells cut where the ground
// crosses its level, meeting only at shared vertices (no crack for the
// ground to show through), and where each body's triangles lie.
struct WaterMesh {
    // Five floats a vertex: world x, 0, world z, then the plane's texture
    // coordinates (as the one plane has them at that place, so that ripples
    // run on across bodies).
    std::vector<float> vertices;
    struct Body {
        int first = 0, count = 0;  // vertices
        float box[6] = {};         // x, z bounds (y filled in when drawn)
    };
    std::vector<Body> bodies;  // one for each of the map's bodies
    size_t bytes() const { return vertices.capacity() * sizeof(float) + bodies.capacity() * sizeof(Body); }
};
WaterMesh makeWaterMesh(const LoadedMap& map);

// Each body whose surface the camera may see, at its world height
// (`levels`, one for each body), drawn as drawWater draws the plane, from a
// client vertex array: expects the generic attribute arrays off. Returns
// the indices drawn (3 a triangle), 0 when a water program is missing.
// First, with `bottom.program` (when there is one), the same triangles
// opaque at `bottoms` (a sample step under each level), pushed a little
// further back than the ground, showing the base map: what the translucent
// water shows under its open surface, where the ground is not drawn, as
// the ground under its edge shows.
struct WaterBottom {
    GLuint program = 0;
    GLuint baseTexture = 0;
    int mapSize = 0;
    std::vector<float> levels;
};
int drawWaterBodies(const Camera& camera, const WaterMesh& mesh, const std::vector<float>& levels,
                    GLuint normalTexture, GLuint vertexProgram, GLuint fragmentProgram,
                    const WaterBottom& bottom = {});

// How far the ground is pushed behind a map's own water (a share of its
// distance, DepthSetup's depth range), and the water's bottom behind that.
constexpr double kGroundBehindWater = 1.0 / 65536;
constexpr double kBottomBehindWater = 2.0 / 65536;
// The depth range that pushes a surface back by that share.
void pushBehindWater(double share);
