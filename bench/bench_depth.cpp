// Cost of the depth set-up: the same frames drawn with the standard depth
// buffer of the window and with reversed float depth in the scene's own
// framebuffer copied into the window, at 1024 x 768. Two views: the start
// pose of a script (autoexec.csf by default, or VELN_DEPTH_SCRIPT, an
// imported map's start script), and the eye at the least height over the
// ground there, level, at the far distance of VELN_DEPTH_FAR (default 5000).
// Needs a display (Xvfb will do) and a prepared run directory:
//   VELN_RUN_DIR=build/run bench_depth
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/AppState.h"
#include "app/CameraHeights.h"
#include "bench/BenchWindow.h"
#include "console/Console.h"
#include "render/DepthSetup.h"
#include "render/GL.h"
#include "terrain/Terrain.h"

namespace {

bool openMap() {
    static int state = -1;
    if (state >= 0) return state == 1;
    state = 0;
    const char* runDir = std::getenv("VELN_RUN_DIR");
    std::error_code error;
    std::filesystem::current_path(runDir ? runDir : "build/run", error);
    if (error || !openBenchWindow()) return false;
    Console::RunScript("autoexec.csf");
    if (const char* script = std::getenv("VELN_DEPTH_SCRIPT")) Console::RunScript(script);
    if (!AppState.terrain || !AppState.terrain->HasMap()) return false;
    state = 1;
    return true;
}

void pose(bool low) {
    Camera& camera = AppState.camera;
    const char* far = std::getenv("VELN_DEPTH_FAR");
    camera.setViewDistance(camera.requestedNear, far ? std::stof(far) : 5000.0f);
    if (!low) return;
    Terrain& terrain = *AppState.terrain;
    camera.position.y = lowestCameraHeight(terrain, camera, camera.position.x, camera.position.z);
    // Level: the front vector without its vertical part.
    camera.rotate(-std::asin(camera.front.y) * 57.29578f, 1, 0, 0, false);
    camera.fitNearTo(eyeClearance(terrain, camera.position));
}

void runFrames(benchmark::State& state, bool reversed, bool low) {
    if (!openMap()) {
        state.SkipWithError("no display, or no run directory with the map (set VELN_RUN_DIR)");
        return;
    }
    if (DepthSetup::Init(1024, 768, reversed) != (reversed ? DepthSetup::Mode::Reversed : DepthSetup::Mode::Standard)) {
        state.SkipWithError("the driver lacks the reversed set-up");
        return;
    }
    Console::RunScript("autoexec.csf");
    if (const char* script = std::getenv("VELN_DEPTH_SCRIPT")) Console::RunScript(script);
    pose(low);
    Terrain& terrain = *AppState.terrain;
    long triangles = 0;
    for (auto _ : state) {
        DepthSetup::BeginScene();
        glClear(GL_DEPTH_BUFFER_BIT);
        AppState.camera.apply();
        terrain.Cull();
        triangles += terrain.Render();
        DepthSetup::PresentScene();
        glFinish();
    }
    state.counters["tris/frame"] = benchmark::Counter(double(triangles) / double(state.iterations()));
    DepthSetup::Shutdown();
}

void BM_StartPoseStandard(benchmark::State& s) { runFrames(s, false, false); }
void BM_StartPoseReversed(benchmark::State& s) { runFrames(s, true, false); }
void BM_LeastHeightStandard(benchmark::State& s) { runFrames(s, false, true); }
void BM_LeastHeightReversed(benchmark::State& s) { runFrames(s, true, true); }
// Real time: the rasteriser works in its own threads while this one waits.
BENCHMARK(BM_StartPoseStandard)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_StartPoseReversed)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_LeastHeightStandard)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_LeastHeightReversed)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
