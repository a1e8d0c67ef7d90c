// Frustum culling of the patches and the debug drawings of the quadtree.
#include "base/HeightmapFormat.h"
#include "camera/Camera.h"
#include "render/MaterialManager.h"
#include "render/RenderState.h"
#include "terrain/Terrain.h"

// Runs the per-frame walk of the quadtree against the camera's frustum, which hands each surviving
// patch that has data to AddVisiblePatch for its level, and separately draws the tree's nodes as
// coloured sprites or wire boxes. BeginCull has to come before the walk: AddVisiblePatch compares
// a patch's seenFrame with the advanced cullFrame and reads settlingThisCull. A settle request is
// moved out of settleNextCull here, so it serves a single cull.
void Terrain::BeginCull() {
    ++levels_.cullFrame;
    levels_.settlingThisCull = levels_.settleNextCull;
    levels_.settleNextCull = false;
}

void Terrain::Cull() {
    BeginCull();
    // The window's height and the field of view are read afresh each cull, so
    // a resize or "camsetfov" is followed from the next frame on. World up in
    // camera space is the y row of the camera's frame.
    levels_.errorPixelsPerDepth =
        LevelIndex::projectedErrorScale(camera.screenHeight, camera.tanHalfX, camera.tanHalfY, camera.right.y,
                                        camera.up.y, camera.front.y, float(HeightmapFormat::SamplesPerWorldUnit));
    // The scale set above must be in place by now, since LevelRule copies it for each patch the
    // walk adds. Refinement follows the whole walk because it weighs neighbours' levels against
    // each other and tells from seenFrame which of them are drawn this frame.
    if (ready && HasMap() && mesh_.quadTree.nodes) {
        CullNode(0);
        RefineStitchedPatches();
    }
}

void Terrain::CullNode(uint32_t index) {
    cullQuadTree(
        mesh_.quadTree, index, Heights(),
        [this](const Vector3& center, float radius) { return camera.sphereInFrustum(center, radius); },
        [this](uint32_t patch) {
            // The number passed in counts from the first leaf, not from the root, so it indexes
            // patches directly. A skipped patch keeps an old seenFrame, and RefineStitchedPatches
            // then won't make it finer for a neighbour's sake.
            if (mesh_.patches[patch].hasData) AddVisiblePatch(&mesh_.patches[patch]);
        });
}

namespace {

// Calls draw(index, level) for every node, the level counted from the root.
template <class Draw>
void forEachNodeByLevel(const QuadTree& tree, Draw&& draw) {
    int level = -1;
    uint32_t levelEnd = 0;
    for (uint32_t i = 0; i < tree.nodeCount; ++i) {
        if (i >= levelEnd) {
            // Nodes lie level by level, four children to a node, so the end index runs 1, 5, 21:
            // node 0 is level 0, nodes 1 to 4 level 1, nodes 5 to 20 level 2.
            levelEnd = 4 * levelEnd + 1;
            ++level;
        }
        draw(i, level);
    }
}

void setLevelColor(int level, unsigned levels, float alpha) {
    // The root comes out pure blue and deeper levels shift toward orange; level 2 of 4 gives (0.5,
    // 0.25, 0.5).
    float t = static_cast<float>(level) / static_cast<float>(levels);
    RenderState::SetColor(t, 0.5f * t, 1 - t, alpha);
}

void drawSphereSprite(const QuadTree& tree, uint32_t index, const HeightScale& heights, const float* camMat) {
    const NodeSphere sphere = nodeSphere(tree, index, heights);
    // Rotation part transposed: the sprite's axes are the camera's, so it
    // faces the viewer wherever the node lies.
    const float sprite[16] = {camMat[0], camMat[4], camMat[8], 0, camMat[1], camMat[5], camMat[9], 0,
                              camMat[2], camMat[6], camMat[10], 0, sphere.center.x,
                              sphere.center.y, sphere.center.z, 1};
    const float r = sphere.radius;
    glPushMatrix();
    // Multiplied onto the modelview, the transposed rotation cancels the camera's, which holds
    // only while the modelview carries no scaling.
    glMultMatrixf(sprite);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 1);
    glVertex3f(-r, r, 0);
    glTexCoord2f(0, 0);
    glVertex3f(-r, -r, 0);
    glTexCoord2f(1, 0);
    glVertex3f(r, -r, 0);
    glTexCoord2f(1, 1);
    glVertex3f(r, r, 0);
    glEnd();
    glPopMatrix();
}

void drawBox(const QuadTree& tree, uint32_t index, const HeightScale& heights) {
    const QuadTreeNode& node = tree.nodes[index];
    const float x0 = node.centerX - node.halfSize, x1 = node.centerX + node.halfSize;
    const NodeHeights y = nodeHeights(tree, index, heights);
    const float y0 = y.lo, y1 = y.hi;
    const float z0 = node.centerZ - node.halfSize, z1 = node.centerZ + node.halfSize;
    glBegin(GL_LINE_STRIP);
    glVertex3f(x0, y0, z0);
    glVertex3f(x0, y0, z1);
    glVertex3f(x0, y1, z1);
    glVertex3f(x0, y1, z0);
    glVertex3f(x1, y1, z0);
    glVertex3f(x1, y1, z1);
    glVertex3f(x1, y0, z1);
    glVertex3f(x1, y0, z0);
    glVertex3f(x0, y0, z0);
    glVertex3f(x0, y1, z0);
    glEnd();
    // The strip traces nine of the box's twelve edges without repeating one; these are the other
    // three.
    glBegin(GL_LINES);
    glVertex3f(x1, y1, z0);
    glVertex3f(x1, y0, z0);
    glVertex3f(x1, y0, z1);
    glVertex3f(x0, y0, z1);
    glVertex3f(x0, y1, z1);
    glVertex3f(x1, y1, z1);
    glEnd();
}

}  // namespace

int Terrain::DrawDebug() {
    if (!mesh_.quadTree.nodes) return 0;
    int count = 0;
    float camMat[16];
    // Read before any sprite pushes its own matrix, so the camera's modelview must be current when
    // this is called.
    glGetFloatv(GL_MODELVIEW_MATRIX, camMat);
    if (settings.drawQuadTree) {
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_GREATER, 0.5f);
        MaterialManager::BindTexture(0, drawing_.resources.sphereTexture);
        forEachNodeByLevel(mesh_.quadTree, [&](uint32_t node, int level) {
            setLevelColor(level, mesh_.quadTree.levels, 1);
            drawSphereSprite(mesh_.quadTree, node, Heights(), camMat);
            // Only sprites add to the returned count; boxes leave it unchanged.
            count += 6;
        });
        glDisable(GL_ALPHA_TEST);
        RenderState::SetColor(1, 1, 1, 1);
    }
    if (settings.drawBoundingBoxes) {
        RenderState::DisableTexture2D();
        // The boxes' alpha of 0.33 would fail the sprites' test for more than 0.5, and nothing
        // would show.
        glDisable(GL_ALPHA_TEST);
        forEachNodeByLevel(mesh_.quadTree, [&](uint32_t node, int level) {
            setLevelColor(level, mesh_.quadTree.levels, 0.33f);
            drawBox(mesh_.quadTree, node, Heights());
        });
        RenderState::SetColor(1, 1, 1, 1);
    }
    return count;
}
