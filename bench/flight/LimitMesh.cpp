/*
 * Merges the visible patches into one indexed triangle mesh and draws it in a single call,
 * followed by the sky and water, counting the samples each pass gets through the depth test. The
 * index lists must be read before a mesh is built, and a mesh built before a frame is drawn,
 * because drawing uses whatever the last build left in the buffers. The remap and stamp tables
 * carry vertex numbers from patch to mesh during a build.
 */
#include "bench/flight/LimitMesh.h"

#include <cmath>
#include <cstring>

#include "app/App.h"
#include "app/AppState.h"
#include "base/HeightmapFormat.h"
#include "camera/Camera.h"
#include "render/MaterialManager.h"
#include "render/RenderState.h"
#include "terrain/LevelIndex.h"
#include "terrain/ProgramSlots.h"
#include "terrain/SkyWater.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainResources.h"

// Shared with the fill frame, so that both limits shade the ground with the same program, textures
// and fog colour.
void bindGroundShading(const Terrain& terrain) {
    RenderState::BindFragmentProgram(terrain.Resources().terrainFragmentProgram);
    glProgramLocalParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, TerrainFragment::DetailScale, terrain.DetailStrength(), 0, 0,
                                 0);
    bindDataMask(terrain.MaskTexture(), terrain.VertsPerSide());
    MaterialManager::BindTexture(2, terrain.Resources().detailTexture);
    MaterialManager::BindTexture(1, terrain.Resources().blendTexture);
    MaterialManager::BindTexture(0, terrain.BaseTexture());
    const GLfloat fog[4] = {0.53f, 0.75f, 0.99f, 1.0f};
    glFogfv(GL_FOG_COLOR, fog);
}

// Buffers and queries are made on first use, so a zero name means there is nothing to delete. The
// GL context must still be current here.
LimitMesh::~LimitMesh() {
    if (vertexBuffer) glDeleteBuffersARB(1, &vertexBuffer);
    if (indexBuffer) glDeleteBuffersARB(1, &indexBuffer);
    if (queries[0]) glDeleteQueriesARB(3, queries);
}

void LimitMesh::readIndexLists(const Terrain& terrain) {
    const size_t bytes = LevelIndex::indexChunkBytes(terrain.PatchSize());
    indexLists = terrain.ReadIndexLists(bytes / sizeof(uint16_t));
    const size_t patchVertices = size_t(terrain.PatchSize() + 1) * size_t(terrain.PatchSize() + 1);
    remap.assign(patchVertices, 0);
    stamp.assign(patchVertices, 0);
    // Stamps start at 0 and build raises the current stamp before each patch, so a cleared entry
    // never passes for a vertex already added.
    currentStamp = 0;
}

// Copies a run of the patch's 16-bit local indices, adding each vertex at its first use and
// reusing it afterwards. The first argument counts indices, not bytes. Vertices are shared between
// the runs of one patch but repeated along the edges between patches.
void LimitMesh::append(const Terrain& terrain, const TerrainPatch& patch, int first, int count) {
    const int side = terrain.PatchSize() + 1, W = terrain.VertsPerSide();
    for (int i = 0; i < count; ++i) {
        const uint16_t local = indexLists[size_t(first + i)];
        if (stamp[local] != currentStamp) {
            stamp[local] = currentStamp;
            remap[local] = uint32_t(vertices.size() / 3);
            // Local numbers run row by row: with a patch size of 16 a row has 17 vertices, so
            // number 40 is column 6 of row 2.
            const int u = local % side, t = local / side;
            float h =
                HeightmapFormat::worldHeight(terrain.Samples()[size_t(patch.z + t) * size_t(W) + size_t(patch.x + u)]);
            // Matches the whole-number heights of compact vertices; truncation goes toward zero,
            // so 12.7 becomes 12 and -12.7 becomes -12.
            if (terrain.CompactVertices()) h = std::trunc(h);
            // Stored as x, z, height, the order the two attribute pointers in drawFrame rely on.
            vertices.insert(vertices.end(), {float(patch.x + u), float(patch.z + t), h});
        }
        indices.push_back(remap[local]);
    }
}

// Rebuilds the mesh from scratch, uploads it and returns its triangle count. Each patch
// contributes the block chosen by its border mask plus one strip for every side set in that mask.
// The levels are read here, so a later level change needs another build.
long LimitMesh::build(const Terrain& terrain, TerrainPatch* const* patches, int count) {
    vertices.clear();
    indices.clear();
    for (int p = 0; p < count; ++p) {
        const TerrainPatch& patch = *patches[p];
        ++currentStamp;  // a new patch: none of its vertices is in the mesh yet
        const LevelIndexTable& table = *terrain.LevelTable(patch.level);
        int neighbourLevels[4];
        for (int side = 0; side < 4; ++side)
            neighbourLevels[side] = patch.neighbours[side] ? patch.neighbours[side]->level : -1;
        const int mask = LevelIndex::borderMask(patch.level, neighbourLevels);
        // Table offsets are in bytes and the lists hold 16-bit indices, hence the halving.
        append(terrain, patch, table.blocks[mask].byteOffset / 2, table.blocks[mask].count);
        for (int side = 0; side < 4; ++side) {
            if (!(mask & (1 << side))) continue;
            // Strips are ordered by how many levels the neighbour lies above this patch, starting
            // at one: a level 1 patch beside a level 3 one takes strip 1.
            const IndexRange& strip = table.strips[side][neighbourLevels[side] - patch.level - 1];
            append(terrain, patch, strip.byteOffset / 2, strip.count);
        }
    }
    if (!vertexBuffer) glGenBuffersARB(1, &vertexBuffer);
    if (!indexBuffer) glGenBuffersARB(1, &indexBuffer);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, vertexBuffer);
    glBufferDataARB(GL_ARRAY_BUFFER_ARB, GLsizeiptrARB(vertices.size() * sizeof(float)), vertices.data(),
                    GL_STATIC_DRAW_ARB);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, indexBuffer);
    glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, GLsizeiptrARB(indices.size() * sizeof(uint32_t)), indices.data(),
                    GL_STATIC_DRAW_ARB);
    // While a buffer stays bound, GL takes pointers passed to later draws as offsets into it, so
    // both bindings are cleared.
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    indexCount = GLsizei(indices.size());
    return long(indices.size() / 3);
}

LimitMesh::PassFragments LimitMesh::drawFrame(Terrain& terrain, GLuint groundProgram) {
    Camera& camera = terrain.ViewCamera();
    if (!queries[0]) glGenQueriesARB(3, queries);
    updateFrame();

    // The state the patch pass sets up, then every triangle in one call. The
    // grid positions already hold the patch corners, so corner 0 is passed.
    glPushMatrix();
    glEnable(GL_VERTEX_PROGRAM_ARB);
    glBindProgramARB(GL_VERTEX_PROGRAM_ARB, terrain.Resources().terrainVertexProgram);
    glEnableVertexAttribArrayARB(0);
    glEnableVertexAttribArrayARB(1);
    const float N = float(terrain.VertsPerSide() - 1);
    glProgramLocalParameter4fARB(GL_VERTEX_PROGRAM_ARB, TerrainVertex::Scales, 1 / N, 8.0f / terrain.PatchSize(),
                                 10 / (camera.farDist * camera.farDist), 1);
    glProgramLocalParameter4fARB(GL_VERTEX_PROGRAM_ARB, TerrainVertex::Corner, 0, 0, 0, 0);
    // Centres the grid on the origin: 1025 vertices a side shift it by -512 in x and z.
    glTranslatef(-float((terrain.VertsPerSide() - 1) / 2), 0, -float((terrain.VertsPerSide() - 1) / 2));
    bindGroundShading(terrain);
    // Replaces only the program, after the full ground set-up, so the textures and fog stay the
    // same whichever program shades the mesh.
    if (groundProgram) RenderState::BindFragmentProgram(groundProgram);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, vertexBuffer);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, indexBuffer);
    glVertexAttribPointerARB(0, 2, GL_FLOAT, GL_FALSE, 3 * sizeof(float), nullptr);
    glVertexAttribPointerARB(1, 1, GL_FLOAT, GL_FALSE, 3 * sizeof(float), reinterpret_cast<void*>(2 * sizeof(float)));
    // Counts samples as they pass at drawing time, so a pixel covered again by a nearer triangle
    // counts twice.
    glBeginQueryARB(GL_SAMPLES_PASSED_ARB, queries[0]);
    glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_INT, nullptr);
    glEndQueryARB(GL_SAMPLES_PASSED_ARB);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    glPopMatrix();

    RenderState::DisableFragmentProgram();
    glDisable(GL_VERTEX_PROGRAM_ARB);
    glBeginQueryARB(GL_SAMPLES_PASSED_ARB, queries[1]);
    drawSky(camera, terrain.Resources().skyTexture);
    glEndQueryARB(GL_SAMPLES_PASSED_ARB);
    // The query runs even when no water is drawn, so that it has a result to read below, then
    // zero.
    glBeginQueryARB(GL_SAMPLES_PASSED_ARB, queries[2]);
    if (terrain.DrawsWater()) {
        glEnable(GL_VERTEX_PROGRAM_ARB);
        drawWater(camera, terrain.Map().water.sea, terrain.Resources().waterNormalTexture,
                  terrain.Resources().waterVertexProgram, terrain.Resources().waterFragmentProgram);
    }
    glEndQueryARB(GL_SAMPLES_PASSED_ARB);
    RenderState::DisableFragmentProgram();
    glDisable(GL_VERTEX_PROGRAM_ARB);
    glDisableVertexAttribArrayARB(0);
    glDisableVertexAttribArrayARB(1);
    glDisable(GL_TEXTURE_CUBE_MAP);
    RenderState::DisableTexture2D();
    renderFrame();
    glFinish();
    PassFragments passes;
    unsigned long* counts[3] = {&passes.ground, &passes.sky, &passes.water};
    // Read after glFinish, when the results are complete and fetching them no longer waits for
    // drawing.
    for (int i = 0; i < 3; ++i) {
        GLuint samples = 0;
        glGetQueryObjectuivARB(queries[i], GL_QUERY_RESULT_ARB, &samples);
        *counts[i] = samples;
    }
    return passes;
}
