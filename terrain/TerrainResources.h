#pragma once
// What the terrain draws every map with: the GPU programs of the ground and
// the water and the textures that are the same files for every map. Loaded
// once by their owner (the terrain, as its first map is built) and kept
// across maps; a map's own base texture is not among them (LoadedMap names
// it, the terrain loads it with the map).
#include "render/GL.h"

struct TerrainResources {
    GLuint terrainVertexProgram = 0, terrainFragmentProgram = 0;
    GLuint waterVertexProgram = 0, waterFragmentProgram = 0;
    GLuint blendTexture = 0;
    GLuint detailTexture = 0;
    GLuint sphereTexture = 0;
    GLuint skyTexture = 0;
    GLuint waterNormalTexture = 0;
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
