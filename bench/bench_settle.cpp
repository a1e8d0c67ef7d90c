// How long a person waits for a settled picture: after a map's build, and
// after a jump across the map (what camgoto and the pose commands do), the
// frames until the triangle count stops changing, each culled, drawn and
// finished. The row's baseline is the settled frame itself: the first frame's
// triangles and time over the settled frame's, so 1.0 is no freeze at all.
// (A patch that kept the one-step-a-frame rule after a build started at level
// 0: a 4096 map drew 9.6 M, 4.8 M, 0.6 M ... triangles for about 9 s.)
// Needs a display (Xvfb will do); run in a folder holding the viewer's data:
//   bench_settle [map sizes ...]      default 4096 8192
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/AppState.h"
#include "bench/BenchWindow.h"
#include "app/Window.h"
#include "render/GL.h"
#include "render/MaterialManager.h"
#include "terrain/Terrain.h"

namespace {

bool openWindow() {
    if (!openBenchWindow()) return false;
    glFogf(GL_FOG_DENSITY, 0.002f);
    return true;
}

struct Frame {
    long triangles;
    double ms;
};

Frame drawFrame() {
    const auto start = std::chrono::steady_clock::now();
    Terrain& terrain = *AppState.terrain;
    glClear(GL_DEPTH_BUFFER_BIT);
    AppState.camera.apply();
    terrain.Cull();
    const long triangles = terrain.Render();
    glFinish();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    return {triangles, took.count()};
}

// Frames until three in a row draw the same triangles (at most 200).
void settleRow(const char* what, int mapSize) {
    std::vector<Frame> frames;
    for (int same = 0; frames.size() < 200 && same < 3;) {
        frames.push_back(drawFrame());
        same = frames.size() > 1 && frames.back().triangles == frames[frames.size() - 2].triangles ? same + 1 : 0;
    }
    const size_t settledAt = frames.size() >= 4 ? frames.size() - 3 : frames.size() - 1;
    double waited = 0;
    for (size_t i = 0; i + 1 < settledAt; ++i) waited += frames[i].ms;
    const Frame& first = frames.front();
    // The settled frame's triangles; its time from the last frame drawn, past
    // the first frame's one-off costs.
    const long settledTriangles = frames[settledAt - 1].triangles;
    const double settledMs = frames.back().ms;
    std::printf("%-15s %5d  first %8ld tris %7.1f ms | settled at frame %3zu: %8ld tris %7.1f ms | "
                "first/settled %.2f tris %.2f time | %.0f ms before the settled frame\n",
                what, mapSize, first.triangles, first.ms, settledAt, settledTriangles, settledMs,
                double(first.triangles) / double(settledTriangles), first.ms / settledMs, waited);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {4096, 8192};
    if (!openWindow()) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    AppState.terrain = std::make_unique<Terrain>(AppState.camera, AppState.terrainSettings);
    for (int size : sizes) {
        Terrain& terrain = *AppState.terrain;
        terrain.CreateMap(size, 16);
        if (!terrain.HasMap()) {
            std::fprintf(stderr, "no %d map\n", size);
            return 1;
        }
        // Over a quarter of the map, looking across it and a little down.
        Camera& camera = AppState.camera;
        const float quarter = float(size) / 4;
        camera.position = {-quarter, terrain.HeightAt(-quarter, -quarter, 1) + 40, -quarter};
        camera.rotate(30, 0, 1, 0, false);
        camera.rotate(15, 1, 0, 0, false);
        settleRow("after the build", size);
        // Across the map, as camgoto jumps: the pose command settles the levels.
        camera.position = {quarter, terrain.HeightAt(quarter, quarter, 1) + 40, quarter};
        terrain.SettleLevels();
        settleRow("after a jump", size);
    }
    return 0;
}
