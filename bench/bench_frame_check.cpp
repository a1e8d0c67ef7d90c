// Frames of two builds side by side: scripts/frame_compare.sh builds this
// program into the current tree and into an older commit's tree, then
//   bench_frame_check --dump DIR      writes the first view and poses of the
//                                     flight path (1024/P16, 4096/P64) as PPM,
//                                     overlays left out, and prints the
//                                     fragments the terrain pass shaded per
//                                     pixel of the window at each pose
//   bench_frame_check --time FRAMES   times whole frames of the first view:
//                                     the median wall time and the processor
//                                     time of all the process's threads (the
//                                     rasteriser's included) per frame, for
//                                     runs that alternate between the builds
//   bench_frame_check --compare A B   RMSE of each picture in A against the
//                                     same picture in B, in % of full scale;
//                                     exit status 1 when one reaches 0.5 %
// Run it in a folder that holds the viewer's data (the data of the build it
// belongs to: the GPU programs differ between commits).
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/AppState.h"
#include "bench/flight/FlightPath.h"
#include "camera/Camera.h"
#include "render/GL.h"
#include "terrain/Terrain.h"

namespace {

constexpr float kMaxRmsePercent = 0.5f;
constexpr int kWarmUpFrames = 30;  // levels move one step per frame
constexpr int kPathFrames = 200, kPathStride = 10;

unsigned fixedSeed() { return 20261215; }  // the flight benchmark's map

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

bool writePpm(const std::string& file, const Picture& p) {
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", p.width, p.height);
    // GL rows run bottom-up; the file's run top-down.
    bool ok = true;
    for (int y = p.height - 1; y >= 0 && ok; --y)
        ok = std::fwrite(&p.rgb[size_t(y) * size_t(p.width) * 3], 3, size_t(p.width), f) == size_t(p.width);
    return std::fclose(f) == 0 && ok;
}

bool readPpm(const std::string& file, Picture& p) {
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return false;
    int maxValue = 0;
    const bool header = std::fscanf(f, "P6 %d %d %d", &p.width, &p.height, &maxValue) == 3 && std::fgetc(f) != EOF;
    const bool sane = header && maxValue == 255 && p.width > 0 && p.height > 0 && p.width <= 16384 && p.height <= 16384;
    if (sane) {
        p.rgb.resize(size_t(p.width) * size_t(p.height) * 3);
        const bool complete = std::fread(p.rgb.data(), 1, p.rgb.size(), f) == p.rgb.size();
        std::fclose(f);
        return complete;
    }
    std::fclose(f);
    return false;
}

Picture readBack() {
    Picture p;
    p.width = AppState.config["ScreenX"];
    p.height = AppState.config["ScreenY"];
    p.rgb.resize(size_t(p.width) * size_t(p.height) * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, p.width, p.height, GL_RGB, GL_UNSIGNED_BYTE, p.rgb.data());
    return p;
}

// One frame as the main loop draws it; the overlays only when asked.
// Returns the fragments Terrain::Render let through its depth tests.
GLuint sceneFrame(bool overlays) {
    static GLuint query = 0;
    if (!query) glGenQueriesARB(1, &query);
    Terrain& terrain = *AppState.terrain;
    clampCameraToTerrain();
    updateFrame();
    terrain.Cull();
    glBeginQueryARB(GL_SAMPLES_PASSED_ARB, query);
    AppState.triangleCount = terrain.Render();
    glEndQueryARB(GL_SAMPLES_PASSED_ARB);
    if (overlays) renderFrame();
    glFinish();
    GLuint samples = 0;
    glGetQueryObjectuivARB(query, GL_QUERY_RESULT_ARB, &samples);
    return samples;
}

bool dumpPose(const std::string& dir, const std::string& name) {
    const GLuint samples = sceneFrame(false);
    const Picture p = readBack();
    std::printf("%-22s %6d triangles, %.3f fragments per pixel\n", name.c_str(), AppState.triangleCount,
                double(samples) / (double(p.width) * p.height));
    if (writePpm(dir + "/" + name + ".ppm", p)) return true;
    std::fprintf(stderr, "bench_frame_check: cannot write %s/%s.ppm\n", dir.c_str(), name.c_str());
    return false;
}

bool dumpPath(const std::string& dir, int mapSize, int patchSize) {
    Terrain& terrain = *AppState.terrain;
    if (mapSize == 1024) {
        terrain.LoadHeightmap("terrain1024.raw", mapSize, patchSize);
    } else {
        setTerrainSeedSource(fixedSeed);
        terrain.CreateMap(mapSize, patchSize);
        setTerrainSeedSource(nullptr);
    }
    if (!terrain.HasMap()) {
        std::fprintf(stderr, "bench_frame_check: could not build map %d, patch size %d\n", mapSize, patchSize);
        return false;
    }
    AppState.camera.setViewDistance(0.5f, 1500.0f);
    Camera& camera = AppState.camera;
    placeCamera(camera, terrain, flightPose(0, kPathFrames));
    for (int i = 0; i < kWarmUpFrames; ++i) sceneFrame(false);
    bool ok = true;
    for (int frame = 0; frame < kPathFrames; ++frame) {
        placeCamera(camera, terrain, flightPose(frame, kPathFrames));
        if (frame % kPathStride != kPathStride - 1) {
            sceneFrame(false);
            continue;
        }
        char name[64];
        std::snprintf(name, sizeof name, "map%d_p%d_frame%03d", mapSize, patchSize, frame);
        ok = dumpPose(dir, name) && ok;
    }
    return ok;
}

int dump(const std::string& dir) {
    std::filesystem::create_directories(dir);
    for (int i = 0; i < kWarmUpFrames; ++i) sceneFrame(false);
    bool ok = dumpPose(dir, "first_view");
    ok = dumpPath(dir, 1024, 16) && ok;
    ok = dumpPath(dir, 4096, 64) && ok;
    return ok ? 0 : 1;
}

double processorMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// On a machine other programs load, a frame's wall time says more about the
// scheduler than about the frame; the processor time the frame's threads
// spent is the work itself.
int timeFirstView(int frames) {
    using Clock = std::chrono::steady_clock;
    for (int i = 0; i < kWarmUpFrames; ++i) sceneFrame(true);
    std::vector<double> ms;
    const double processorStart = processorMs();
    for (int i = 0; i < frames; ++i) {
        const Clock::time_point start = Clock::now();
        sceneFrame(true);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    const double processorPerFrame = (processorMs() - processorStart) / frames;
    std::sort(ms.begin(), ms.end());
    std::printf("first_view_median_ms %.3f\n", ms[ms.size() / 2]);
    std::printf("first_view_cpu_ms %.3f\n", processorPerFrame);
    return 0;
}

int compare(const std::string& a, const std::string& b) {
    int pictures = 0, failed = 0;
    double worst = 0;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(a))
        if (entry.path().extension() == ".ppm") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const std::filesystem::path& file : files) {
        Picture pa, pb;
        const std::string other = (std::filesystem::path(b) / file.filename()).string();
        if (!readPpm(file.string(), pa) || !readPpm(other, pb) || pa.width != pb.width || pa.height != pb.height) {
            std::printf("%-26s missing or unreadable in one of the folders\n", file.filename().c_str());
            ++failed;
            continue;
        }
        double sum = 0;
        long differing = 0;
        int largest = 0;
        for (size_t i = 0; i < pa.rgb.size(); ++i) {
            const int d = int(pa.rgb[i]) - int(pb.rgb[i]);
            sum += double(d) * d;
            largest = std::max(largest, std::abs(d));
            differing += d != 0;
        }
        const double rmse = 100 * std::sqrt(sum / double(pa.rgb.size())) / 255;
        worst = std::max(worst, rmse);
        ++pictures;
        failed += rmse >= kMaxRmsePercent;
        std::printf("%-26s RMSE %.4f %%  largest difference %3d  differing channels %.3f %%\n",
                    file.filename().c_str(), rmse, largest, 100.0 * double(differing) / double(pa.rgb.size()));
    }
    std::printf("%d pictures, worst RMSE %.4f %% (limit %.1f %%), %d over the limit or missing\n", pictures, worst,
                double(kMaxRmsePercent), failed);
    return failed == 0 && pictures > 0 ? 0 : 1;
}

int usage() {
    std::fprintf(stderr, "usage: bench_frame_check --dump DIR | --time FRAMES | --compare DIR_A DIR_B\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string mode = argv[1];
    if (mode == "--compare") return argc == 4 ? compare(argv[2], argv[3]) : usage();
    if (argc != 3 || (mode != "--dump" && mode != "--time")) return usage();
    if (!startup()) {
        std::fprintf(stderr, "bench_frame_check: the viewer did not start (run it in a prepared data folder)\n");
        return 1;
    }
    AppState.consoleVisible = false;
    int status = 1;
    if (!AppState.terrain || !AppState.terrain->HasMap())
        std::fprintf(stderr, "bench_frame_check: autoexec.csf built no map\n");
    else
        status = mode == "--dump" ? dump(argv[2]) : timeFirstView(std::max(1, std::atoi(argv[2])));
    AppState.terrain.reset();
    shutdown();
    return status;
}
