#include "terrain/DrawnError.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/HeightmapFormat.h"
#include "camera/Camera.h"
#include "terrain/LevelIndex.h"
#include "terrain/Terrain.h"

namespace {

// Heights as the vertex data hold them: the compact layout keeps a sample's
// top seven bits, the float layout the sample in world units.
float vertexHeight(uint16_t sample, bool compact) {
    return compact ? float(HeightmapFormat::wholeUnitsOf(sample)) : HeightmapFormat::worldHeight(sample);
}

// toCamera gives the distances along right, up and front from the eye, and dividing the first two
// by the third projects the point. With a window 600 high and tanHalfY 0.5, f is 600, so a point
// at the upper edge (Y / Z = 0.5) lies 300 pixels from the centre.
struct Projector {
    const Camera& camera;
    double f;  // pixels per unit of X / Z and Y / Z
    void toCamera(double x, double y, double z, double out[3]) const {
        const double d[3] = {x - camera.position.x, y - camera.position.y, z - camera.position.z};
        const Vector3* axes[3] = {&camera.right, &camera.up, &camera.front};
        for (int i = 0; i < 3; ++i) out[i] = axes[i]->x * d[0] + axes[i]->y * d[1] + axes[i]->z * d[2];
    }
    bool inView(const double c[3]) const {
        return c[2] >= camera.nearDist && c[2] <= camera.farDist && std::abs(c[0]) <= camera.tanHalfX * c[2] &&
               std::abs(c[1]) <= camera.tanHalfY * c[2];
    }
};

// Writes the drawn height of every sample of `patch` into `drawn` by walking
// the triangles of its block list and strips; samples stay NaN where nothing
// is drawn.
void drawnHeights(const Terrain& terrain, const TerrainPatch& patch, std::vector<uint16_t>& list,
                  std::vector<float>& drawn) {
    const int P = terrain.PatchSize(), side = P + 1, W = terrain.VertsPerSide();
    int neighbourLevels[4];
    for (int s = 0; s < 4; ++s) neighbourLevels[s] = patch.neighbours[s] ? patch.neighbours[s]->level : -1;
    const int mask = LevelIndex::borderMask(patch.level, neighbourLevels);
    int count = LevelIndex::writeBlockList(P, patch.level, mask, list.data());
    for (int s = 0; s < 4; ++s)
        if (mask & (1 << s))
            count += LevelIndex::writeStrip(P, patch.level, s, neighbourLevels[s], list.data() + count);
    // The vertex program stands each vertex up before the triangle is
    // filled in, so the drawn surface runs straight between world heights.
    const HeightScale heights = terrain.Heights();
    auto height = [&](int u, int t) {
        return heights.world(vertexHeight(terrain.Samples()[size_t(patch.z + t) * size_t(W) + size_t(patch.x + u)],
                                          terrain.CompactVertices()));
    };
    std::fill(drawn.begin(), drawn.end(), NAN);
    for (int i = 0; i + 2 < count; i += 3) {
        const uint16_t* tri = &list[size_t(i)];
        const float h[3] = {height(tri[0] % side, tri[0] / side), height(tri[1] % side, tri[1] / side),
                            height(tri[2] % side, tri[2] / side)};
        LevelIndex::forEachSampleInTriangle(P, tri, [&](int u, int t, int w0, int w1, int w2, int area) {
            drawn[size_t(t * side + u)] = float((double(w0) * h[0] + double(w1) * h[1] + double(w2) * h[2]) / area);
        });
    }
}

}  // namespace

double worstDrawnErrorPixels(const Terrain& terrain) {
    if (!terrain.Samples() || terrain.LevelCount() <= 0 || terrain.ViewCamera().tanHalfY <= 0) return 0;
    const Camera& camera = terrain.ViewCamera();
    const Projector projector{camera, camera.screenHeight / (2.0 * camera.tanHalfY)};
    const int P = terrain.PatchSize(), side = P + 1, W = terrain.VertsPerSide(), half = W / 2;
    // Level 0's block list and four strips toward level 1 are the longest.
    std::vector<uint16_t> list(size_t(LevelIndex::blockListCapacity(P, 0) + 4 * LevelIndex::stripCapacity(P, 0, 1)));
    std::vector<float> drawn(size_t(side) * size_t(side));
    const HeightScale heights = terrain.Heights();
    double worst = 0;
    for (const TerrainPatch* patch = terrain.Visible().front(); patch; patch = patch->next) {
        drawnHeights(terrain, *patch, list, drawn);
        for (int t = 0; t <= P; ++t)
            for (int u = 0; u <= P; ++u) {
                const float d = drawn[size_t(t * side + u)];
                if (std::isnan(d)) continue;
                const double x = patch->x + u - half, z = patch->z + t - half;
                const double y = heights.world(
                    vertexHeight(terrain.Samples()[size_t(patch->z + t) * size_t(W) + size_t(patch->x + u)],
                                 terrain.CompactVertices()));
                double truePoint[3], drawnPoint[3];
                projector.toCamera(x, y, z, truePoint);
                if (!projector.inView(truePoint)) continue;
                projector.toCamera(x, d, z, drawnPoint);
                if (drawnPoint[2] <= 0) continue;
                const double dx = projector.f * (drawnPoint[0] / drawnPoint[2] - truePoint[0] / truePoint[2]);
                const double dy = projector.f * (drawnPoint[1] / drawnPoint[2] - truePoint[1] / truePoint[2]);
                worst = std::max(worst, std::sqrt(dx * dx + dy * dy));
            }
    }
    return worst;
}
