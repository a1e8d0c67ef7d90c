#include "terrain/TerrainResources.h"

#include "render/MaterialManager.h"
#include "render/ShaderManager.h"

void TerrainResources::LoadGroundPrograms() {
    terrainVertexProgram = ShaderManager::LoadProgram("terrain.vsh", GL_VERTEX_PROGRAM_ARB);
    terrainFragmentProgram = MaterialManager::LoadProgram("terrain.psh", GL_FRAGMENT_PROGRAM_ARB);
}

void TerrainResources::LoadAll() {
    using MaterialManager::TextureKind;
    // The detail texture, the sky and the water's normals are sampled at
    // every pixel they cover in every frame: kept as RGBA, they cut the
    // first view's processor time by a fifth on llvmpipe.
    constexpr auto fourBytes = MaterialManager::TexelStorage::FourBytes;
    blendTexture = MaterialManager::LoadTexture("blend.tga", false, GL_CLAMP_TO_EDGE, TextureKind::Flat);
    detailTexture = MaterialManager::LoadTexture("detail.tga", true, GL_REPEAT, TextureKind::Flat, fourBytes);
    sphereTexture = MaterialManager::LoadTexture("sphere.dds", false, GL_CLAMP_TO_EDGE, TextureKind::Flat);
    skyTexture = MaterialManager::LoadTexture("sky.dds", false, GL_CLAMP_TO_EDGE, TextureKind::Cube, fourBytes);
    waterNormalTexture =
        MaterialManager::LoadTexture("normal.dds", false, GL_CLAMP_TO_EDGE, TextureKind::Flat, fourBytes);
    waterFragmentProgram = MaterialManager::LoadProgram("water.psh", GL_FRAGMENT_PROGRAM_ARB);
    waterVertexProgram = ShaderManager::LoadProgram("water.vsh", GL_VERTEX_PROGRAM_ARB);
    // A file that failed is tried again by the next build, as it always was.
    loaded = blendTexture && detailTexture && sphereTexture && skyTexture && waterNormalTexture &&
             waterFragmentProgram && waterVertexProgram;
}

void TerrainResources::Release() {
    MaterialManager::UnloadTexture(blendTexture);
    MaterialManager::UnloadTexture(detailTexture);
    MaterialManager::UnloadTexture(skyTexture);
    blendTexture = detailTexture = skyTexture = 0;
    loaded = false;
}
