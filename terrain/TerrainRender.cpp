// One frame of the terrain scene.
#include "app/AppState.h"
#include "render/RenderState.h"
#include "terrain/Terrain.h"

int Terrain::Render() {
    if (!ready || !HasMap()) return 0;
    int count = 0;
    // Not drawn yet: the sky, the patches of the visible list with their
    // stitching strips, the water plane and the marker box. Until the patch
    // pass exists the list is only emptied, below, and adds no triangles.
    if (AppState.drawQuadTree || AppState.drawBoundingBoxes) count += DrawDebug();
    RenderState::DisableTexture2D();
    visibleList = nullptr;
    return count / 3;
}
