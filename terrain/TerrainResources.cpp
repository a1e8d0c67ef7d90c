#include "terrain/TerrainResources.h"

#include <string>

#include "base/Log.h"
#include "render/MaterialManager.h"
#include "render/RenderState.h"
#include "render/ShaderManager.h"
#include "terrain/ProgramSlots.h"

namespace {
GLuint makeWaterBottomProgram();
}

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
    if (opaqueMask == 0) opaqueMask = uploadOpaqueMask();
    // A file that failed is tried again by the next build, as it always was.
    loaded = blendTexture && detailTexture && sphereTexture && skyTexture && waterNormalTexture &&
             waterFragmentProgram && waterVertexProgram;
}

void TerrainResources::LoadWaterBottom() {
    if (waterBottomProgram == 0) waterBottomProgram = makeWaterBottomProgram();
}

void TerrainResources::Release() {
    MaterialManager::UnloadTexture(blendTexture);
    MaterialManager::UnloadTexture(detailTexture);
    MaterialManager::UnloadTexture(skyTexture);
    deleteDataMask(opaqueMask);
    if (waterBottomProgram) {
        if (RenderState::record().boundFragmentProgram == waterBottomProgram)
            RenderState::record().boundFragmentProgram = 0;
        glDeleteProgramsARB(1, &waterBottomProgram);
        waterBottomProgram = 0;
    }
    blendTexture = detailTexture = skyTexture = 0;
    loaded = false;
}

namespace {
GLuint makeWaterBottomProgram() {
    // The base map at the fragment's place (its coordinates from the water
    // plane's by local[0] = (s, s, o, o)), fogged as the water and the
    // ground are (water.vsh hands on the view vector and the far scale).
    static const char text[] =
        "!!ARBfp1.0\n"
        "PARAM toMap = program.local[0];\n"
        "PARAM fogColor = state.fog.color;\n"
        "PARAM fogParams = state.fog.params;\n"
        "PARAM fogK = { -1.442695, -0.25, 2.5, 1.0 };\n"
        "TEMP coord, colour, fog, distance;\n"
        "MAD coord, fragment.texcoord[0], toMap.xyxy, toMap.zwzw;\n"
        "TEX colour, coord, texture[0], 2D;\n"
        "DP3 distance.x, fragment.texcoord[2], fragment.texcoord[2];\n"
        "RSQ distance.y, distance.x;\n"
        "MUL distance.x, distance.x, distance.y;\n"
        "MUL distance.y, distance.x, fragment.texcoord[3].y;\n"
        "MUL fog.x, distance.x, fogParams.x;\n"
        "MUL fog.x, fog.x, fog.x;\n"
        "MUL fog.x, fog.x, fogK.x;\n"
        "EX2 fog.x, fog.x;\n"
        "MUL fog.y, distance.y, distance.y;\n"
        "MAD_SAT fog.y, fog.y, fogK.y, fogK.z;\n"
        "MUL fog.x, fog.x, fog.y;\n"
        "LRP result.color.xyz, fog.x, colour, fogColor;\n"
        "MOV result.color.w, fogK.w;\n"
        "END\n";
    GLuint program = 0;
    glGenProgramsARB(1, &program);
    if (program == 0) return 0;
    glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, program);
    glProgramStringARB(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(sizeof text - 1), text);
    GLint error = -1;
    glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &error);
    glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, RenderState::record().boundFragmentProgram);
    if (error != -1) {
        while (glGetError() != GL_NO_ERROR) {
        }
        glDeleteProgramsARB(1, &program);
        return 0;
    }
    return program;
}

// A texture of `width` x `width` one-byte texels on the mask's unit, which is
// left with no texture bound: the per-unit cache is told so (what it held
// there it holds nowhere now, which costs at most one bind more).
GLuint uploadMaskTexels(const uint8_t* texels, GLsizei width, bool twoChannels = false) {
    // Without the mask's unit (no context, or a driver with fewer units)
    // there is nothing to upload into; the map is drawn whole.
    const std::vector<GLuint>& bound = MaterialManager::boundTextures();
    if (bound.size() <= TerrainFragment::MaskUnit) return 0;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    MaterialManager::ForgetBinding(bound[TerrainFragment::MaskUnit]);
    glActiveTexture(GL_TEXTURE0 + TerrainFragment::MaskUnit);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Rows of N + 1 bytes (twice that for two channels): not the default
    // 4-byte alignment.
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (twoChannels)
        glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE8_ALPHA8, width, width, 0, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE,
                     texels);
    else
        glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE8, width, width, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, texels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    return texture;
}

GLuint uploadFittingMask(const uint8_t* texels, int side, bool twoChannels);
}  // namespace

GLuint uploadOpaqueMask() {
    static const uint8_t opaque = 255;
    return uploadMaskTexels(&opaque, 1);
}

GLuint uploadDataMask(const std::vector<uint8_t>& mask, int side) {
    if (side < 2 || mask.size() != size_t(side) * size_t(side)) return 0;
    return uploadFittingMask(mask.data(), side, false);
}

GLuint uploadDrawnMasks(const std::vector<uint8_t>& withWater, const std::vector<uint8_t>& withoutWater, int side) {
    const size_t samples = size_t(side) * size_t(side);
    if (side < 2 || withWater.size() != samples || withoutWater.size() != samples) return 0;
    std::vector<uint8_t> texels(2 * samples);
    for (size_t i = 0; i < samples; ++i) texels[2 * i] = withWater[i], texels[2 * i + 1] = withoutWater[i];
    return uploadFittingMask(texels.data(), side, true);
}

namespace {
GLuint uploadFittingMask(const uint8_t* texels, int side, bool twoChannels) {
    GLint most = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &most);
    if (side > most) {
        Log::Print("ERROR: Data mask of " + std::to_string(side) + " samples a row is larger than the largest texture (" +
                   std::to_string(most) + "); the map is drawn without one\n");
        return 0;
    }
    return uploadMaskTexels(texels, side, twoChannels);
}
}  // namespace

void deleteDataMask(GLuint& texture) {
    if (texture == 0) return;
    MaterialManager::ForgetBinding(texture);
    glDeleteTextures(1, &texture);
    texture = 0;
}

void bindDataMask(GLuint texture, int side, bool secondChannel) {
    MaterialManager::BindTexture(TerrainFragment::MaskUnit, texture);
    // A one-channel mask reads (L, L, L, 1): its first channel is the mask.
    glProgramLocalParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, TerrainFragment::MaskSelect, secondChannel ? 0.0f : 1.0f,
                                 0, 0, secondChannel ? 1.0f : 0.0f);
    const float samples = float(side);
    glProgramLocalParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, TerrainFragment::MaskMapping, (samples - 1) / samples,
                                 (samples - 1) / samples, 0.5f / samples, 0.5f / samples);
}
