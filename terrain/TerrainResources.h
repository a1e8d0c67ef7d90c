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
    // What lies under the open surface of a map's own water, where the
    // ground is not drawn: the base map there, as the ground along the
    // shore shows it, fogged alike; a program of the terrain's own made
    // once (0 where the driver refuses it: the sky then shows under the
    // water).
    GLuint waterBottomProgram = 0;
    // Every texture and water program is there. A file that failed has
    // logged its line and stays 0; the next build tries it again.
    bool loaded = false;

    // The ground's programs, which the terrain has from its construction on.
    void LoadGroundPrograms();
    // The textures and the water's programs.
    void LoadAll();
    // The water's bottom, made by the first map with water of its own.
    void LoadWaterBottom();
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
// The same with two channels, for a map with water of its own: where the
// ground is drawn while the water is drawn, and while it is not (its first
// and second channel, terrain.psh picks one).
GLuint uploadDrawnMasks(const std::vector<uint8_t>& withWater, const std::vector<uint8_t>& withoutWater, int side);
GLuint uploadOpaqueMask();
void deleteDataMask(GLuint& texture);
// Binds the mask on its unit and sets the bound terrain fragment program's
// mapping to it, for a map of `side` samples a row, and the channel it reads
// (the second one of a two-channel mask, or the first).
void bindDataMask(GLuint texture, int side, bool secondChannel = false);
