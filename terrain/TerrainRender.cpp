// One frame of the terrain scene: patches with their stitching strips, the
// sky where no ground is, water, debug drawings and the marker box.
#include <algorithm>
#include <cmath>
#include <string>

#include "camera/Camera.h"
#include "render/DepthSetup.h"
#include "render/MaterialManager.h"
#include "render/RenderState.h"
#include "terrain/ProgramSlots.h"
#include "terrain/SkyWater.h"
#include "terrain/Terrain.h"

namespace {

const GLfloat fogcolor[4] = {0.53f, 0.75f, 0.99f, 1.0f};

// Where the patch pass gets its colour. Without a program the draws would
// fail as invalid operations, so a missing program file leaves the patches
// out of the frame (the loader has logged the file).
enum class PatchShading { Textured, Outlined, Missing };

PatchShading setUpPatchShading(const TerrainResources& t, const TerrainDrawing& d, GLuint mask, int side,
                               bool wireframe) {
    // A map with water of its own: the ground goes under the water's open
    // surface only while the water is drawn.
    const bool dryChannel = d.maskHasWaterChannel && !d.drawWater;
    if (t.terrainVertexProgram == 0) return PatchShading::Missing;
    if (wireframe) {
        // A cube map left enabled on unit 0 would tint the outlines with
        // whatever sky texel the texture coordinates hit.
        glDisable(GL_TEXTURE_CUBE_MAP);
        RenderState::DisableFragmentProgram();
        RenderState::DisableTexture2D();
        RenderState::SetColor(1, 1, 1, 1);
        return PatchShading::Outlined;
    }
    if (t.terrainFragmentProgram == 0) return PatchShading::Missing;
    RenderState::BindFragmentProgram(t.terrainFragmentProgram);
    glProgramLocalParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, TerrainFragment::DetailScale, d.detailStrength, 0, 0, 0);
    // The wireframe above shows every patch as built, data or not; the
    // filled ground shows only the data.
    bindDataMask(mask, side, dryChannel);
    MaterialManager::BindTexture(TerrainFragment::DetailUnit, t.detailTexture);
    MaterialManager::BindTexture(TerrainFragment::BlendUnit, t.blendTexture);
    MaterialManager::BindTexture(TerrainFragment::BaseUnit, d.baseTexture);
    return PatchShading::Textured;
}

void draw(GLenum mode, int lastVertex, const IndexRange& range, BufferChunk& indices) {
    glDrawRangeElements(mode, 0, lastVertex, range.count, GL_UNSIGNED_SHORT, indices.Offset(range.byteOffset));
}

Vector3 normalised(Vector3 v) {
    float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / length, v.y / length, v.z / length};
}

Vector3 cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

}  // namespace

int Terrain::DrawPatches(GLenum mode) {
    const int lastVertex = (patchSize + 1) * (patchSize + 1) - 1;
    const GLenum type = mesh_.compactVertices ? GL_UNSIGNED_BYTE : GL_FLOAT;
    int count = 0;
    for (TerrainPatch* patch = levels_.visibleList; patch; patch = patch->next) {
        const LevelIndexTable& table = mesh_.levelTables[patch->level];
        int neighbourLevels[4];
        for (int side = 0; side < 4; ++side)
            neighbourLevels[side] = patch->neighbours[side] ? patch->neighbours[side]->level : -1;
        const int mask = LevelIndex::borderMask(patch->level, neighbourLevels);

        glProgramLocalParameter4fARB(GL_VERTEX_PROGRAM_ARB, TerrainVertex::Corner, patch->x, patch->y, patch->z, 0);
        glVertexAttribPointerARB(TerrainVertex::Height, 1, type, GL_FALSE, 0, patch->heightChunk->Offset(patch->chunkOffset));
        if (mesh_.morphChunks) SetPatchMorph(*patch, type);
        draw(mode, lastVertex, table.blocks[mask], *mesh_.indexChunk);
        count += table.blocks[mask].count;
        for (int side = 0; side < 4; ++side) {
            if (!(mask & (1 << side))) continue;
            const IndexRange& strip = table.strips[side][neighbourLevels[side] - patch->level - 1];
            draw(mode, lastVertex, strip, *mesh_.indexChunk);
            count += strip.count;
        }
    }
    return count;
}

void Terrain::DrawMarkerBox() {
    glPushMatrix();
    const float hA = HeightAt(30, 268.04f, 0), hB = HeightAt(30, 271.96f, 0);
    const float hC = HeightAt(29.16f, 270, 0), hD = HeightAt(30.84f, 270, 0);
    const Vector3 fwrd = normalised({0, hB - hA, 3.92f});
    const Vector3 right = normalised({1.68f, hD - hC, 0});
    const Vector3 up = cross(fwrd, right);
    const Vector3 pos = {30, HeightAt(30, 270, 0), 270};
    const float trans[16] = {right.x, right.y, right.z, 0, up.x, up.y, up.z, 0,
                             fwrd.x,  fwrd.y,  fwrd.z,  0, pos.x, pos.y, pos.z, 1};
    glMultMatrixf(trans);

    static const float walls[10][3] = {{-0.84f, 1.36f, -1.96f}, {-0.84f, 0.2f, -1.96f}, {0.84f, 1.36f, -1.96f},
                                       {0.84f, 0.2f, -1.96f},   {0.84f, 1.36f, 1.96f},  {0.84f, 0.2f, 1.96f},
                                       {-0.84f, 1.36f, 1.96f},  {-0.84f, 0.2f, 1.96f},  {-0.84f, 1.36f, -1.96f},
                                       {-0.84f, 0.2f, -1.96f}};
    static const float roof[4][3] = {
        {0.84f, 1.36f, 1.96f}, {-0.84f, 1.36f, 1.96f}, {-0.84f, 1.36f, -1.96f}, {0.84f, 1.36f, -1.96f}};
    glBegin(GL_QUAD_STRIP);
    for (const auto& v : walls) glVertex3fv(v);
    glEnd();
    glBegin(GL_QUADS);
    for (const auto& v : roof) glVertex3fv(v);
    glEnd();
    glPopMatrix();
}

// On a rasteriser without a GPU the frame is bound by pixels. Drawn near to
// far, ground hidden behind nearer ground fails the depth test before its
// fragment program runs; in quadtree order it would be shaded first and
// covered later.
// The picture does not depend on the order: the patches do not overlap, so
// every pixel still shows the nearest ground. Patches go into buckets by the
// horizontal distance from the eye to the nearest point of their square (the
// order in which ground can hide ground); 1024 buckets make a bucket 1.5
// world units deep at a view distance of 1500, finer than any patch, and the
// buckets keep the list's order, so ordering twice changes nothing.
void Terrain::OrderVisibleNearToFar() {
    constexpr int kBuckets = 1024;
    TerrainPatch* heads[kBuckets] = {};
    TerrainPatch* tails[kBuckets] = {};
    const Vector3& eye = camera.position;
    const float half = static_cast<float>(VertsPerSide() / 2), side = static_cast<float>(patchSize);
    const float bucketsPerUnit = kBuckets / std::max(camera.farDist, 1.0f);
    for (TerrainPatch* patch = levels_.visibleList; patch;) {
        TerrainPatch* next = patch->next;
        const float x0 = patch->x - half, z0 = patch->z - half;
        const float dx = std::max({x0 - eye.x, 0.0f, eye.x - (x0 + side)});
        const float dz = std::max({z0 - eye.z, 0.0f, eye.z - (z0 + side)});
        // Written so that a distance that is not a number lands in the last
        // bucket too, never outside the array.
        const float key = std::sqrt(dx * dx + dz * dz) * bucketsPerUnit;
        const int bucket = key < kBuckets - 1 ? static_cast<int>(key) : kBuckets - 1;
        patch->next = nullptr;
        if (tails[bucket])
            tails[bucket]->next = patch;
        else
            heads[bucket] = patch;
        tails[bucket] = patch;
        patch = next;
    }
    TerrainPatch** link = &levels_.visibleList;
    for (int bucket = 0; bucket < kBuckets; ++bucket) {
        if (!heads[bucket]) continue;
        *link = heads[bucket];
        link = &tails[bucket]->next;
    }
}

int Terrain::Render() {
    if (!ready || !HasMap()) return 0;
    OrderVisibleNearToFar();
    int count = 0;
    // The ground hides itself and the sky fills what it left by the depth
    // test; switched on here so that the pass does not depend on whoever
    // drew before it.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(DepthSetup::NearerFunc());

    glPushMatrix();
    glEnable(GL_VERTEX_PROGRAM_ARB);
    glBindProgramARB(GL_VERTEX_PROGRAM_ARB, drawing_.resources.terrainVertexProgram);
    glEnableVertexAttribArrayARB(TerrainVertex::Grid);
    glEnableVertexAttribArrayARB(TerrainVertex::Height);
    // Morphing: the targets on attribute 2 and the inputs set per patch;
    // without it every morph weight is 0 and the heights pass unchanged.
    UpdateMorphTargets();
    if (mesh_.morphChunks) {
        glEnableVertexAttribArrayARB(TerrainVertex::TwiceTarget);
    } else {
        const GLfloat none[4] = {0, 0, 0, 0};
        glProgramLocalParameter4fvARB(GL_VERTEX_PROGRAM_ARB, TerrainVertex::MorphInside, none);
        glProgramLocalParameter4fvARB(GL_VERTEX_PROGRAM_ARB, TerrainVertex::SideWeights, none);
    }
    const float N = static_cast<float>(VertsPerSide() - 1);
    glProgramLocalParameter4fARB(GL_VERTEX_PROGRAM_ARB, TerrainVertex::Scales, 1 / N, 8.0f / patchSize,
                                 10 / (camera.farDist * camera.farDist), 1);
    const HeightScale::Line above = Heights().above(), below = Heights().below();
    glProgramLocalParameter4fARB(GL_VERTEX_PROGRAM_ARB, TerrainVertex::Mapping, above.scale, above.offset, below.scale, below.offset);
    glTranslatef(-static_cast<float>((VertsPerSide() - 1) / 2), 0, -static_cast<float>((VertsPerSide() - 1) / 2));

    const GLenum type = mesh_.compactVertices ? GL_UNSIGNED_BYTE : GL_FLOAT;
    GLenum mode = GL_TRIANGLES;
    glVertexAttribPointerARB(TerrainVertex::Grid, 2, type, GL_FALSE, 0, mesh_.gridChunk->Offset(0));
    const bool linesForWireframe = settings.wireframeAsLines;
    if (settings.wireframe) {
        if (linesForWireframe) {
            mode = GL_LINES;
        } else {
            glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
            glDisable(GL_CULL_FACE);
        }
    }
    const PatchShading shading =
        setUpPatchShading(drawing_.resources, drawing_, MaskTexture(), VertsPerSide(), settings.wireframe);
    glFogfv(GL_FOG_COLOR, fogcolor);
    // Only a map with a mask of its own is cut (an alpha test costs a
    // software rasteriser its depth test before shading).
    const bool cut = shading == PatchShading::Textured && drawing_.maskTexture != 0;
    if (cut) {
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_GEQUAL, 0.99f);
    }
    // Under a map's own water the ground lies flat at the water's level (a
    // lake, a sea at 0 m): the ground is pushed back by a share of its
    // distance, some hundred steps of the float depth, so that the water
    // wins there at every distance, and loses to ground that stands out of
    // it by more than that share.
    const bool underWater = drawing_.drawWater && !drawing_.waterMesh.vertices.empty();
    if (underWater) pushBehindWater(kGroundBehindWater);
    if (shading != PatchShading::Missing) count += DrawPatches(mode);
    if (underWater) glDepthRange(0, 1);
    if (cut) glDisable(GL_ALPHA_TEST);
    levels_.visibleList = nullptr;

    BufferChunk::UnbindAll();
    glPopMatrix();
    if (!linesForWireframe) {
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glEnable(GL_CULL_FACE);
    }
    // The sky after the ground, where the depth buffer still holds the far
    // plane: it shades only the pixels no ground covers. It must come before
    // the water, which blends over whatever lies behind it.
    RenderState::DisableFragmentProgram();
    glDisable(GL_VERTEX_PROGRAM_ARB);
    count += drawSky(camera, drawing_.resources.skyTexture);
    if (drawing_.drawWater && map_.water.fromFile) {
        // The water's quads come from an array: the ground's attribute
        // arrays (0 the position's own) must not be read for them.
        glDisableVertexAttribArrayARB(TerrainVertex::Grid);
        glDisableVertexAttribArrayARB(TerrainVertex::Height);
        glDisableVertexAttribArrayARB(TerrainVertex::TwiceTarget);
        glEnable(GL_VERTEX_PROGRAM_ARB);
        WaterBottom bottom;
        if (drawing_.maskHasWaterChannel && !settings.wireframe) {
            bottom.program = drawing_.resources.waterBottomProgram;
            bottom.baseTexture = drawing_.baseTexture;
            bottom.mapSize = VertsPerSide() - 1;
            bottom.levels = WaterBottomsDrawn();
        }
        count += drawWaterBodies(camera, drawing_.waterMesh, WaterLevelsDrawn(),
                                 drawing_.resources.waterNormalTexture, drawing_.resources.waterVertexProgram,
                                 drawing_.resources.waterFragmentProgram, bottom);
    } else if (drawing_.drawWater) {
        glEnable(GL_VERTEX_PROGRAM_ARB);
        count += ::drawWater(camera, map_.water.sea, drawing_.resources.waterNormalTexture,
                             drawing_.resources.waterVertexProgram, drawing_.resources.waterFragmentProgram);
    }

    RenderState::DisableFragmentProgram();
    glDisable(GL_VERTEX_PROGRAM_ARB);
    glDisableVertexAttribArrayARB(TerrainVertex::Grid);
    glDisableVertexAttribArrayARB(TerrainVertex::Height);
    glDisableVertexAttribArrayARB(TerrainVertex::TwiceTarget);
    glDisable(GL_TEXTURE_CUBE_MAP);

    if (settings.drawQuadTree || settings.drawBoundingBoxes) count += DrawDebug();
    RenderState::DisableTexture2D();
    if (settings.drawMarkerBox) DrawMarkerBox();
    return count / 3;
}
