// How long a person waits for a settled picture: after a map's build, and
// after a jump across the map (what camgoto and the pose commands do), the
// frames until the triangle count stops changing, each culled, drawn and
// finished. The row's baseline is the settled frame itself: the first frame's
// triangles and time over the settled frame's, so 1.0 is no freeze at all.
// (A patch that kept the one-step-a-frame rule after a build started at level
// 0: a 4096 map drew 9.6 M, 4.8 M, 0.6 M ... triangles for about 9 s.)
// Each map is flown with the threshold rule (the default), the pixel bound of
// 3 pixels and the pixel bound with level morphing.
// Needs a display (Xvfb will do); run in a folder holding the viewer's data:
//   bench_settle [map sizes ...] [--script MAP.csf ...]      default 4096 8192
// --script builds an imported map by its start script (veln-import's
// NAME.csf: the map, its vertical scale and view distance) and starts at its
// pose; a jump then goes an eighth of the map further the way it looks.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "bench/BenchWindow.h"
#include "app/Window.h"
#include "console/Console.h"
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
void settleRow(const std::string& what, int mapSize) {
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
    std::printf("%-28s %5d  first %8ld tris %7.1f ms | settled at frame %3zu: %8ld tris %7.1f ms | "
                "first/settled %.2f tris %.2f time | %.0f ms before the settled frame\n",
                what.c_str(), mapSize, first.triangles, first.ms, settledAt, settledTriangles, settledMs,
                double(first.triangles) / double(settledTriangles), first.ms / settledMs, waited);
    std::fflush(stdout);
}

struct Setting {
    const char* name;
    float pixels;  // 0: the threshold rule
    bool morph;
};
const Setting settings[] = {{"err0.45", 0, false}, {"px3", 3, false}, {"px3+morph", 3, true}};

void applySetting(Terrain& terrain, const Setting& s) {
    terrain.SetThreshold(0.45f);
    terrain.SetPixelErrorBound(s.pixels);
    terrain.SetMorphLevels(s.morph);
    terrain.UpdateMorphTargets();
}

// The rows of one built map: from `start` (the first right after the
// build), then a jump to (jump.x, jump.z), jump.y units over the ground
// there, for every setting.
void mapRows(const std::string& map, int mapSize, const Vector3 start, const Vector3 jump) {
    Terrain& terrain = *AppState.terrain;
    Camera& camera = AppState.camera;
    bool first = true;
    for (const Setting& s : settings) {
        applySetting(terrain, s);
        camera.position = start;
        if (!first) terrain.SettleLevels();
        settleRow(map + " " + s.name + (first ? " build" : " start"), mapSize);
        first = false;
        // Across the map, as camgoto jumps: the pose command settles the levels.
        camera.position = {jump.x, terrain.HeightAt(jump.x, jump.z, 1) + jump.y, jump.z};
        terrain.SettleLevels();
        settleRow(map + " " + s.name + " jump", mapSize);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    std::vector<std::string> scripts;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--script" && i + 1 < argc)
            scripts.push_back(argv[++i]);
        else
            sizes.push_back(std::atoi(argv[i]));
    }
    if (sizes.empty() && scripts.empty()) sizes = {4096, 8192};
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
        camera.setup(1024, 768, 45.0f, 0.5f, 5000.0f);
        const float quarter = float(size) / 4;
        camera.position = {-quarter, terrain.HeightAt(-quarter, -quarter, 1) + 40, -quarter};
        camera.rotate(30, 0, 1, 0, false);
        camera.rotate(15, 1, 0, 0, false);
        mapRows("generated", size, camera.position, {quarter, 40, quarter});
    }
    for (const std::string& script : scripts) {
        Console::RunScript(script);
        Terrain& terrain = *AppState.terrain;
        if (!terrain.HasMap()) {
            std::fprintf(stderr, "no map from %s\n", script.c_str());
            return 1;
        }
        // The script looks at the map's highest relief: the jump goes an
        // eighth of the map further that way, as high over the ground.
        const Camera& camera = AppState.camera;
        const Vector3 start = camera.position;
        const float along = std::hypot(camera.front.x, camera.front.z), reach = float(terrain.VertsPerSide() - 1) / 8;
        const float x = start.x + (along > 0 ? camera.front.x / along * reach : reach);
        const float z = start.z + (along > 0 ? camera.front.z / along * reach : 0);
        mapRows(script, terrain.VertsPerSide() - 1, start,
                {x, start.y - terrain.HeightAt(start.x, start.z, 1), z});
    }
    // The terrain gives its textures back to the material manager, whose
    // registry is gone once static destruction has begun: let go of it here,
    // as the viewer's exit does.
    AppState.terrain.reset();
    return 0;
}
