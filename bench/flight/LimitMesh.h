#pragma once
// The rasteriser's own limit for a frame: the very triangles the patch pass
// drew, gathered into one static vertex and index buffer and drawn with one
// glDrawElements through the terrain's programs and textures.
#include <cstdint>
#include <vector>

#include "render/GL.h"

class Terrain;
struct TerrainPatch;

// The terrain's fragment program, its three textures and the fog colour, as
// the patch pass binds them: both limit frames shade the ground with these.
void bindGroundShading(const Terrain& terrain);

class LimitMesh {
public:
    LimitMesh() = default;
    ~LimitMesh();
    LimitMesh(const LimitMesh&) = delete;
    LimitMesh& operator=(const LimitMesh&) = delete;

    // Copies the terrain's index lists once per map build.
    void readIndexLists(const Terrain& terrain);
    // Gathers the triangles the patch pass draws for these patches at their
    // current levels and uploads them; returns the triangle count.
    long build(const Terrain& terrain, TerrainPatch* const* patches, int count);
    // Fragments each pass of a limit frame let through its depth test
    // (occlusion queries): the ground, the sky behind it, the water.
    struct PassFragments {
        unsigned long ground = 0, sky = 0, water = 0;
    };
    // One frame as the viewer draws it, the patch pass replaced by one draw
    // of the same triangles in the same order; returns what each pass shaded.
    // A non-zero `groundProgram` shades the ground instead of the terrain's
    // fragment program (see bareFragmentProgram).
    PassFragments drawFrame(Terrain& terrain, GLuint groundProgram = 0);

private:
    void append(const Terrain& terrain, const TerrainPatch& patch, int first, int count);

    std::vector<uint16_t> indexLists;
    std::vector<float> vertices;  // x, z in samples, height in world units
    std::vector<uint32_t> indices;
    std::vector<uint32_t> remap;  // patch vertex -> mesh vertex, valid when stamp matches
    std::vector<uint32_t> stamp;
    uint32_t currentStamp = 0;
    GLuint vertexBuffer = 0, indexBuffer = 0;
    GLuint queries[3] = {};
    GLsizei indexCount = 0;
};
