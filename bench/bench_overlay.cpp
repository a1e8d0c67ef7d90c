// Cost of the overlay pass per frame in a real GL context: the FPS line, two
// profiler boxes and the console with 45 log lines, against the same frame
// with the console closed. Needs a display (Xvfb will do).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "app/Overlay.h"
#include "app/Window.h"
#include "console/Console.h"
#include "render/Font.h"
#include "render/GL.h"
#include "render/MaterialManager.h"
#include "render/Profiler.h"

namespace {

void put32(std::string& out, uint32_t v) {
    // Lowest byte first, whatever the machine's order: 256 becomes 00 01 00 00.
    for (int i = 0; i < 4; i++) out += char((v >> (8 * i)) & 0xff);
}

// Characters 32..126 on a 256 x 256 atlas, as a generated font would be.
void writeFont(const std::filesystem::path& path) {
    std::string out;
    for (uint32_t v : {0u, 256u, 256u, 32u, 126u, 0u}) put32(out, v);
    for (int c = 32; c <= 126; c++) {
        int cell = c - 32;
        // The last four values are the cell's corners on a 16 x 16 grid. 'A' (65) is cell 33,
        // column 1 and row 2: 1/16, 2/16, 2/16, 3/16.
        float glyph[6] = {9, 16, (cell % 16) / 16.0f, (cell / 16) / 16.0f, (cell % 16 + 1) / 16.0f,
                          (cell / 16 + 1) / 16.0f};
        out.append(reinterpret_cast<const char*>(glyph), sizeof glyph);
    }
    // Two bytes per texel, the first constant and the second a varying pattern.
    for (int i = 0; i < 256 * 256; i++) {
        out += char(0xff);
        out += char((i * 7) & 0xff);
    }
    // The temporary stream closes at the end of this statement, so the file is complete before
    // Font::Load opens it.
    std::ofstream(path, std::ios::binary) << out;
}

bool openContext() {
    // -1 is untried, 0 failed, 1 ready. It is set to 0 before the attempt, so an early return is
    // remembered and later benchmarks skip without retrying.
    static int state = -1;
    if (state >= 0) return state == 1;
    state = 0;
    if (!Window::Init() || !Window::Open(640, 480, 8, 8, 8, 8, 24, 0, false)) return false;
    // Has to be set before glewInit, which reads it.
    glewExperimental = GL_TRUE;
    if (glewInit() != GLEW_OK) return false;
    MaterialManager::Init();
    std::filesystem::path font = std::filesystem::temp_directory_path() / "bench_overlay.glf";
    writeFont(font);
    Font::Load(font.string().c_str());
    std::filesystem::remove(font);
    for (int i = 0; i < 60; i++)
        Console::Print("Log line " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog\n");
    ProfileCounter* counters[2] = {Profiler::CreateCounter("Frame Time", 0.2f, 5),
                                   Profiler::CreateCounter("Terrain Culling", 0.2f, 4)};
    // Samples rise from 1000 to 29333, so the profiler boxes have varied data to draw.
    for (ProfileCounter* counter : counters)
        for (int i = 0; i < 30; i++) counter->AddSample(1000 + 977 * i, 0.2f);
    AppState.triangleCount = 250000;
    state = 1;
    return true;
}

void overlayFrame(bool consoleOpen) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    updateFps();
    begin2D();
    drawFpsLine();
    Profiler::Draw();
    if (consoleOpen) Console::Render();
    end2D();
    // Waits for the GL work to finish; otherwise the timing would cover little more than issuing
    // the commands.
    glFinish();
}

void BM_Overlay(benchmark::State& state) {
    // Set-up happens ahead of the timed loop, so its cost stays out of the result.
    if (!openContext()) {
        state.SkipWithError("no display for GL");
        return;
    }
    bool open = state.range(0) != 0;
    for (auto _ : state) overlayFrame(open);
}
BENCHMARK(BM_Overlay)->Arg(0)->Arg(1)->ArgName("console")->Unit(benchmark::kMicrosecond);

// Both frames alternately in one run, so the ratio compares like with like.
void BM_OverlayRatio(benchmark::State& state) {
    if (!openContext()) {
        state.SkipWithError("no display for GL");
        return;
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration closed{}, open{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        overlayFrame(false);
        // One reading ends the closed frame and starts the open one, leaving no gap between them.
        auto t1 = Clock::now();
        overlayFrame(true);
        auto t2 = Clock::now();
        closed += t1 - t0;
        open += t2 - t1;
    }
    // A ratio of summed times; the benchmark's own time per iteration covers both frames.
    state.counters["open_over_closed"] = double(open.count()) / double(closed.count());
}
BENCHMARK(BM_OverlayRatio)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
