#pragma once
// What the terrain draws every map with: the GPU programs of the ground and
// the water and the textures that are the same files for every map. Loaded
// once by their owner (the terrain, as its first map is built) and kept
// across maps; a map's own base texture is not among them (LoadedMap names
// it, the terrain loads it with the map).
#include <cstdint>
#include <vector>

#include "render/GL.h"

struct TerrainResources {
    GLuint terrainVertexProgram = 0, terrainFragmentProgram = 0;
    GLuint waterVertexProgram = 0, waterFragmentProgram = 0;
    GLuint blendTexture = 0;
    GLuint detailTexture = 0;
    GLuint sphereTexture = 0;
    GLuint skyTexture = 0;
    GLuint waterNormalTexture = 0;
    // The data mask of every map without one of its own: a single opaque
    // texel (uploadOpaqueMask), which leaves every fragment drawn.
    GLuint opaqueMask = 0;
    // Every texture and water program is there. A file that failed has
    // logged its line and stays 0; the next build tries it again.
    bool loaded = false;

    // The ground's programs, which the terrain has from its construction on.
    void LoadGroundPrograms();
    // The textures and the water's programs.
    void LoadAll();
    // Lets go of the blend, detail and sky textures; the sphere and the
    // water's normals stay registered for whoever loads them next, as do
    // the programs (the program registry keeps them until shutdown).
    void Release();
};

// The map's own data mask as a texture (terrain.psh kills the ground where it
// is under one half): one byte a sample, linear between samples, clamped at
// the edges. 0 for a map without a mask, or with one larger than the
// driver's largest texture (said in an "ERROR: " line); such a map is drawn
// with the opaque mask. The caller deletes it (deleteDataMask).
GLuint uploadDataMask(const std::vector<uint8_t>& mask, int side);
GLuint uploadOpaqueMask();
void deleteDataMask(GLuint& texture);
// Binds the mask on its unit and sets the bound terrain fragment program's
// mapping to it, for a map of `side` samples a row.
void bindDataMask(GLuint texture, int side);
