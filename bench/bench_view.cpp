// Cost of the first view: the default map seen from the start pose of
// autoexec.csf at 1024 x 768, culled and drawn with sky, water and fog, each
// frame finished on the GPU. Reports frame time and million triangles per
// second. Needs a display (Xvfb will do) and a prepared run directory:
//   VELN_RUN_DIR=build/run bench_view
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "app/AppState.h"
#include "bench/BenchWindow.h"
#include "app/Window.h"
#include "console/Console.h"
#include "render/GL.h"
#include "render/MaterialManager.h"
#include "terrain/Terrain.h"

namespace {

bool openView() {
    static int state = -1;
    if (state >= 0) return state == 1;
    state = 0;
    const char* runDir = std::getenv("VELN_RUN_DIR");
    std::error_code error;
    std::filesystem::current_path(runDir ? runDir : "build/run", error);
    if (error || !std::filesystem::exists("terrain1024.raw")) return false;
    if (!openBenchWindow()) return false;
    Console::RunScript("autoexec.csf");
    if (!AppState.terrain || !AppState.terrain->HasMap()) return false;
    state = 1;
    return true;
}

void BM_FirstView(benchmark::State& state) {
    if (!openView()) {
        state.SkipWithError("no display, or no run directory with terrain1024.raw (set VELN_RUN_DIR)");
        return;
    }
    Terrain& terrain = *AppState.terrain;
    long triangles = 0;
    for (auto _ : state) {
        glClear(GL_DEPTH_BUFFER_BIT);
        AppState.camera.apply();
        terrain.Cull();
        triangles += terrain.Render();
        glFinish();
    }
    state.counters["tris/frame"] = benchmark::Counter(double(triangles) / double(state.iterations()));
    state.counters["MTri/s"] = benchmark::Counter(double(triangles) * 1e-6, benchmark::Counter::kIsRate);
}
// Real time: the rasteriser works in its own threads while this one waits.
BENCHMARK(BM_FirstView)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
