// A film frame against an interactive frame of the same size and pixel
// bound, on the same flight: the viewer started as it starts (config.cfg,
// autoexec.csf), then the map's start script, the window made WIDTH x
// HEIGHT, the pixel bound 1 px. Interactive: a whole frame pass (swap,
// cull, draw, overlays) at each film frame's pose with the levels settled
// as the film settles them; film: flightfilm of the same flight into an
// MP4 (or a folder of PNGs), encoded beside the drawing. Rounds alternate,
// each prints both, milliseconds a frame, and their ratio.
//   cd RUN_DIR && bench_film MAP_SCRIPT FLIGHT_KEYS OUT_DIR [WIDTH HEIGHT FPS ROUNDS]
// FLIGHT_KEYS: lines "SECONDS X Y Z HEADING PITCH" (seconds from the start).
// Run under a display of at least that size (scripts/xvfb.sh's
// start_private_xvfb -screen 0 1920x1080x24).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "app/App.h"
#include "app/AppState.h"
#include "app/Film.h"
#include "app/Window.h"
#include "camera/Flight.h"
#include "camera/Pose.h"
#include "console/Console.h"
#include "render/DepthSetup.h"
#include "render/GL.h"
#include "terrain/Terrain.h"

namespace {

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

bool readKeys(const char* path, Flight& flight) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        FlightKey key;
        if (fields >> key.seconds >> key.pose.position.x >> key.pose.position.y >> key.pose.position.z >>
            key.pose.heading >> key.pose.pitch)
            flight.keys.push_back(key);
    }
    return flight.keys.size() >= 2;
}

// Milliseconds a frame of `frames` interactive frame passes at the film's poses.
double interactiveFrames(long long frames, int fps) {
    const double start = now();
    for (long long i = 0; i < frames; ++i) {
        const FlightPose pose = flightPoseAt(AppState.flight, filmFrameSeconds(i, fps));
        AppState.camera.position = pose.position;
        setCameraAngles(AppState.camera, pose.heading, pose.pitch);
        AppState.terrain->SettleLevels();
        runFramePass();
    }
    glFinish();
    return 1000 * (now() - start) / frames;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: cd RUN_DIR && bench_film MAP_SCRIPT FLIGHT_KEYS OUT_DIR [WIDTH HEIGHT FPS ROUNDS]\n");
        return 2;
    }
    const std::string outDir = argv[3];
    const int width = argc > 4 ? std::atoi(argv[4]) : 1920;
    const int height = argc > 5 ? std::atoi(argv[5]) : 1080;
    const int fps = argc > 6 ? std::atoi(argv[6]) : 30;
    const int rounds = argc > 7 ? std::atoi(argv[7]) : 2;
    if (!startup()) return 1;
    Console::RunScript(argv[1]);
    if (!AppState.terrain || !AppState.terrain->HasMap() || !readKeys(argv[2], AppState.flight)) {
        std::fprintf(stderr, "no map or no flight\n");
        return 1;
    }
    AppState.config["ScreenX"] = width;
    AppState.config["ScreenY"] = height;
    Window::SetSize(width, height);
    Window::SwapBuffers();
    glViewport(0, 0, width, height);
    DepthSetup::Init(width, height, true);
    AppState.camera.setup(width, height, AppState.camera.fov, AppState.camera.requestedNear, AppState.camera.farDist);
    AppState.terrain->SetPixelErrorBound(1);
    AppState.consoleVisible = false;
    int shownWidth = 0, shownHeight = 0;
    Window::GetSize(&shownWidth, &shownHeight);
    const long long frames = filmFrameCount(flightDuration(AppState.flight), fps);
    std::printf("window %d x %d, %lld frames of %d x %d at %d fps\n", shownWidth, shownHeight, frames, width, height,
                fps);
    for (int round = 0; round < rounds; ++round) {
        const double interactive = interactiveFrames(frames, fps);
        const std::string name = outDir + "/bench-film-" + std::to_string(round) + ".mp4";
        std::remove(name.c_str());
        const double start = now();
        if (!makeFilm({name, width, height, fps})) return 1;
        const double film = 1000 * (now() - start) / frames;
        std::printf("round %d: interactive %.1f ms a frame, film %.1f ms a frame, film / interactive %.2f\n", round,
                    interactive, film, film / interactive);
        std::fflush(stdout);
    }
    // The viewer's own exit: the terrain's textures go before the texture
    // registry that static destruction would take first.
    AppState.terrain.reset();
    DepthSetup::Shutdown();
    shutdown();
    return 0;
}
