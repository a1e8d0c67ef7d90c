// What a change of exaggeration costs on a 4096 map: the frame right after
// tersetexaggeration (the call, then culling and drawing with the new
// heights, levels settling at once) against a frame at an unchanged
// exaggeration, in the same run. Nothing is rebuilt: the heights are stood
// up in the vertex program. The picture is the exact one of the new
// exaggeration (image distance 0: no approximation is involved).
// Needs a display (Xvfb will do):
//   bench_exaggeration --benchmark_min_time=3
#include <benchmark/benchmark.h>

#include "app/AppState.h"
#include "bench/BenchWindow.h"
#include "app/Window.h"
#include "render/GL.h"
#include "render/MaterialManager.h"
#include "terrain/Terrain.h"

namespace {

bool openView() {
    static int state = -1;
    if (state >= 0) return state == 1;
    state = 0;
    if (!openBenchWindow()) return false;
    glFogf(GL_FOG_DENSITY, 0.002f);
    AppState.terrain = std::make_unique<Terrain>(AppState.camera, AppState.terrainSettings);
    AppState.terrain->CreateMap(4096, 32);
    if (!AppState.terrain->HasMap()) return false;
    // Over the middle of the map, looking across it and a little down.
    Camera& camera = AppState.camera;
    camera.position = {0, AppState.terrain->HeightAt(0, 0, 1) + 40, 0};
    camera.rotate(30, 0, 1, 0, false);
    camera.rotate(15, 1, 0, 0, false);
    state = 1;
    return true;
}

long drawFrame() {
    Terrain& terrain = *AppState.terrain;
    glClear(GL_DEPTH_BUFFER_BIT);
    AppState.camera.apply();
    terrain.Cull();
    const long triangles = terrain.Render();
    glFinish();
    return triangles;
}

// Baseline: the exaggeration stays as it is (the argument is twice it).
void BM_FrameAtFixedExaggeration(benchmark::State& state) {
    if (!openView()) {
        state.SkipWithError("no display");
        return;
    }
    AppState.terrain->SetExaggeration(static_cast<float>(state.range(0)) / 2);
    drawFrame();
    long triangles = 0;
    for (auto _ : state) triangles += drawFrame();
    state.counters["tris/frame"] = benchmark::Counter(double(triangles) / double(state.iterations()));
}

// Every frame at another exaggeration: the command's work, then the frame.
void BM_FrameAfterExaggerationChange(benchmark::State& state) {
    if (!openView()) {
        state.SkipWithError("no display");
        return;
    }
    const float values[2] = {1, static_cast<float>(state.range(0)) / 2};
    long triangles = 0, i = 0;
    for (auto _ : state) {
        AppState.terrain->SetExaggeration(values[++i % 2]);
        triangles += drawFrame();
    }
    state.counters["tris/frame"] = benchmark::Counter(double(triangles) / double(state.iterations()));
}

// The command's own work: bounds to the camera's height and the settling
// flag; the culling spheres and errors are scaled when they are read.
void BM_SetExaggeration(benchmark::State& state) {
    if (!openView()) {
        state.SkipWithError("no display");
        return;
    }
    const float values[2] = {1, 2};
    long i = 0;
    for (auto _ : state) AppState.terrain->SetExaggeration(values[++i % 2]);
}

// Real time: the rasteriser works in its own threads while this one waits.
BENCHMARK(BM_FrameAtFixedExaggeration)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_FrameAfterExaggerationChange)->Arg(4)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_SetExaggeration)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
