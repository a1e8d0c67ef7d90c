// A track of many points on a real map: how long terloadtrack takes, the
// first frame after it (which builds the drawn line) and the frames after,
// each against the same frame without the track, in alternated rounds.
// Needs a display (Xvfb will do) and a run directory holding an imported
// map with its start script and a track file:
//   VELN_RUN_DIR=DIR bench_tracks MAP.csf TRACK.gpx [rounds]
// (scripts/make_ridge_track.sh MAP.vrt TRACK.gpx 1000000 6 40 makes a
// million points across the map's highest ridge.)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/AppState.h"
#include "app/Measure.h"
#include "bench/BenchWindow.h"
#include "console/Console.h"
#include "render/DepthSetup.h"
#include "render/Font.h"
#include "terrain/Terrain.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// One frame as the frame pass draws it, finished.
double frame() {
    const auto start = Clock::now();
    AppState.camera.apply();
    DepthSetup::BeginScene();
    glClear(GL_DEPTH_BUFFER_BIT | GL_COLOR_BUFFER_BIT);
    AppState.terrain->Cull();
    AppState.terrain->Render();
    const Vector3& eye = AppState.camera.position;
    drawTracks(AppState.tracks, *AppState.terrain, eye.x, eye.y, eye.z);
    renderFrame();
    glFinish();
    return seconds(start);
}

// A line typed at the console with completion off, as a script runs it.
void typeLine(const std::string& line) {
    Console::state().autotype = false;
    for (char c : line) Console::KeyPressed(std::toupper(static_cast<unsigned char>(c)));
    Console::KeyPressed(KeyCodes::KeyEnter);
    Console::state().autotype = true;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: VELN_RUN_DIR=DIR %s MAP.csf TRACK.gpx [rounds]\n", argv[0]);
        return 2;
    }
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    if (const char* dir = std::getenv("VELN_RUN_DIR")) std::filesystem::current_path(dir);
    if (!openBenchWindow()) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    DepthSetup::Init(1024, 768, true);
    Font::Load("verdana.glf");
    AppState.consoleVisible = false;
    Console::RunScript(argv[1]);
    if (!AppState.terrain || !AppState.terrain->HasMap()) {
        std::fprintf(stderr, "%s loaded no map\n", argv[1]);
        return 1;
    }
    std::vector<double> loads, firsts, withTrack, without;
    for (int r = 0; r < rounds; ++r) {
        // Without, then with, then without again: the ratio of neighbours.
        for (int k = 0; k < 5; ++k) without.push_back(frame());
        auto start = Clock::now();
        typeLine(std::string("terloadtrack ") + argv[2]);
        loads.push_back(seconds(start));
        std::printf("round %d: terloadtrack %.3f s\n", r + 1, loads.back());
        std::fflush(stdout);
        if (AppState.tracks.lines.empty()) {
            std::fprintf(stderr, "%s loaded no track\n", argv[2]);
            return 1;
        }
        firsts.push_back(frame());
        for (int k = 0; k < 5; ++k) withTrack.push_back(frame());
        typeLine("tercleartracks");
    }
    std::printf("rounds %d; medians, seconds:\n", rounds);
    std::printf("  terloadtrack        %.3f (%.3f .. %.3f)\n", median(loads), *std::min_element(loads.begin(), loads.end()),
                *std::max_element(loads.begin(), loads.end()));
    std::printf("  first frame after   %.3f (longest %.3f)\n", median(firsts),
                *std::max_element(firsts.begin(), firsts.end()));
    std::printf("  frame with track    %.4f (longest %.4f)\n", median(withTrack),
                *std::max_element(withTrack.begin(), withTrack.end()));
    std::printf("  frame without       %.4f\n", median(without));
    std::printf("  with / without      %.2f\n", median(withTrack) / median(without));
    std::fflush(stdout);
    // Before the statics it draws with go.
    AppState.terrain.reset();
    DepthSetup::Shutdown();
    return 0;
}
