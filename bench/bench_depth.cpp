// Cost of the depth set-up: the same frames drawn with the standard depth
// buffer of the window and with reversed float depth in the scene's own
// framebuffer copied into the window, at 1024 x 768. Views: the start pose
// of a script (autoexec.csf by default, or VELN_DEPTH_SCRIPT, an imported
// map's start script); with VELN_DEPTH_POSE="X Z HEADING" also a person's eye (1.7 m)
// there, the standard set-up given the near plane that eye needs, timed
// and counted for depth flicker. The far distance is VELN_DEPTH_FAR
// (default 5000). Needs a display (Xvfb will do) and a prepared run
// directory:
//   VELN_RUN_DIR=build/run bench_depth
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "app/CameraHeights.h"
#include "base/PngFile.h"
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

void pose() {
    Camera& camera = AppState.camera;
    const char* far = std::getenv("VELN_DEPTH_FAR");
    camera.setViewDistance(camera.requestedNear, far ? std::stof(far) : 5000.0f);
}

void runFrames(benchmark::State& state, bool reversed) {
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
    pose();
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

// Frames a millimetre apart at a person's eye (1.7 m over the ground, in
// the map's metres) at the pose VELN_DEPTH_POSE ("X Z HEADING" in world
// units and degrees, level): counts the pixels of the picture's far part
// (from ten rows under the horizon up) whose colour moves by more than a
// sixth of its range between the two frames. A millimetre moves nothing out
// there by a pixel: what changes is depth fighting.
std::vector<unsigned char> readFrame() {
    std::vector<unsigned char> rgb(1024 * 768 * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, 1024, 768, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return rgb;
}

void drawFrame(Terrain& terrain) {
    DepthSetup::BeginScene();
    glClear(GL_DEPTH_BUFFER_BIT);
    AppState.camera.apply();
    terrain.Cull();
    terrain.Render();
    DepthSetup::PresentScene();
    glFinish();
}

// The eye 1.7 m over the ground at VELN_DEPTH_POSE; false when unset.
bool standAtEye(benchmark::State& state, bool reversed, float nearDist, float& metresPerUnit) {
    const char* at = std::getenv("VELN_DEPTH_POSE");
    if (!at || !openMap()) {
        state.SkipWithError("set VELN_DEPTH_POSE=\"X Z HEADING\" and VELN_DEPTH_SCRIPT to a georeferenced map's script");
        return false;
    }
    DepthSetup::Init(1024, 768, reversed);
    Console::RunScript("autoexec.csf");
    if (const char* script = std::getenv("VELN_DEPTH_SCRIPT")) Console::RunScript(script);
    float x = 0, z = 0, heading = 0;
    metresPerUnit = 54.374f;
    std::sscanf(at, "%f %f %f %f", &x, &z, &heading, &metresPerUnit);
    Camera& camera = AppState.camera;
    const char* far = std::getenv("VELN_DEPTH_FAR");
    camera.setViewDistance(nearDist, far ? std::stof(far) : 5000.0f);
    Terrain& terrain = *AppState.terrain;
    for (int i = 0; i < 16; ++i) camera.matrix[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    camera.rotate(heading, 0, 1, 0, true);
    camera.position = {x, terrain.HeightAt(x, z, 1) + 1.7f / metresPerUnit, z};
    camera.fitNearTo(eyeClearance(terrain, camera.position));
    return true;
}

void framesAtEye(benchmark::State& state, bool reversed, float nearDist) {
    float metresPerUnit;
    if (!standAtEye(state, reversed, nearDist, metresPerUnit)) return;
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
    state.counters["near"] = benchmark::Counter(AppState.camera.nearDist);
    DepthSetup::Shutdown();
}

void BM_AtEyeStandard(benchmark::State& s) { framesAtEye(s, false, 1.7f / 54.374f / 2); }
void BM_AtEyeReversed(benchmark::State& s) { framesAtEye(s, true, 0.5f); }
BENCHMARK(BM_AtEyeStandard)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_AtEyeReversed)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void flipsAtEye(benchmark::State& state, bool reversed, float nearDist) {
    float metresPerUnit;
    if (!standAtEye(state, reversed, nearDist, metresPerUnit)) return;
    Camera& camera = AppState.camera;
    Terrain& terrain = *AppState.terrain;
    long flips = 0, frames = 0;
    drawFrame(terrain);
    for (auto _ : state) {
        drawFrame(terrain);
        const std::vector<unsigned char> a = readFrame();
        camera.position.x += 0.001f / metresPerUnit;
        drawFrame(terrain);
        const std::vector<unsigned char> b = readFrame();
        for (size_t p = size_t(768 / 2 - 10) * 1024 * 3; p < a.size(); p += 3) {
            int most = 0;
            for (int c = 0; c < 3; ++c) most = std::max(most, std::abs(int(a[p + c]) - int(b[p + c])));
            flips += most > 42;
        }
        ++frames;
        if (std::getenv("VELN_DEPTH_SHOT") && frames == 1) {
            std::string error;
            std::vector<unsigned char> flipped(a.size());
            for (int row = 0; row < 768; ++row)
                std::copy_n(&a[size_t(767 - row) * 1024 * 3], 1024 * 3, &flipped[size_t(row) * 1024 * 3]);
            writePngFile(std::string(std::getenv("VELN_DEPTH_SHOT")) + (reversed ? "-reversed.png" : "-standard.png"),
                         1024, 768, flipped.data(), error);
            for (int row = 0; row < 768; ++row)
                std::copy_n(&b[size_t(767 - row) * 1024 * 3], 1024 * 3, &flipped[size_t(row) * 1024 * 3]);
            writePngFile(std::string(std::getenv("VELN_DEPTH_SHOT")) + (reversed ? "-reversed-b.png" : "-standard-b.png"),
                         1024, 768, flipped.data(), error);
        }
    }
    state.counters["flips/pair"] = benchmark::Counter(double(flips) / double(frames));
    state.counters["near"] = benchmark::Counter(camera.nearDist);
    DepthSetup::Shutdown();
}

void BM_FlipsAtEyeStandard(benchmark::State& s) { flipsAtEye(s, false, 1.7f / 54.374f / 2); }
void BM_FlipsAtEyeReversed(benchmark::State& s) { flipsAtEye(s, true, 0.5f); }
BENCHMARK(BM_FlipsAtEyeStandard)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();
BENCHMARK(BM_FlipsAtEyeReversed)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();

void BM_StartPoseStandard(benchmark::State& s) { runFrames(s, false); }
void BM_StartPoseReversed(benchmark::State& s) { runFrames(s, true); }
// Real time: the rasteriser works in its own threads while this one waits.
BENCHMARK(BM_StartPoseStandard)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_StartPoseReversed)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
