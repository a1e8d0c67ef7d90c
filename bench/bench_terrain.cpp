// Building and culling terrains: time per map build and its peak memory, the
// time of each step of loading a map file (in ns per sample), and culling per
// frame against testing every leaf's sphere.
//
// Builds run once on one thread and once on all cores, one after the other,
// so the ratio between them comes from the same machine load. Peak memory is
// measured in a child run of this program (--peak N P UseVBO threads) so that
// each figure starts from a fresh process.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "app/Window.h"
#include "camera/Camera.h"
#include "render/GL.h"
#include "terrain/BuildProgress.h"
#include "terrain/BuildThreads.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainSizes.h"

extern char** environ;

namespace {

bool openGL() {
    static int state = -1;
    if (state < 0) {
        const char* display = std::getenv("DISPLAY");
        state = display && *display && Window::Init() && Window::Open(640, 480, 8, 8, 8, 8, 24, 0, false) ? 1 : 0;
        if (state == 1) {
            glewExperimental = GL_TRUE;
            state = glewInit() == GLEW_OK ? 1 : 0;
        }
    }
    return state == 1;
}

using Clock = std::chrono::steady_clock;

unsigned fixedSeed() { return 12345; }

std::unique_ptr<Terrain> buildMap(int mapSize, int patchSize, int useVbo) {
    AppState.terrainSettings.useBufferObjects = useVbo;
    AppState.terrainSettings.unalignedBuffers = 0;
    AppState.terrainSettings.chunkSize = 512;
    setTerrainSeedSource(fixedSeed);
    auto terrain = std::make_unique<Terrain>(AppState.camera, AppState.terrainSettings);
    terrain->CreateMap(mapSize, patchSize);
    return terrain;
}

double statusKilobytes(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + std::strlen(key));
    return 0;
}

// Child run: build once and print the growth of the peak resident set.
int measurePeak(int mapSize, int patchSize, int useVbo, int threads) {
    if (useVbo && !openGL()) return 2;
    setBuildThreads(threads);
    std::ofstream("/proc/self/clear_refs") << "5";  // restart VmHWM from the current size
    double before = statusKilobytes("VmRSS:");
    auto terrain = buildMap(mapSize, patchSize, useVbo);
    double peak = statusKilobytes("VmHWM:");
    ChunkLayout layout = chunkLayout(mapSize, patchSize, 512, terrain->CompactVertices());
    double heightmap = (mapSize + 1.0) * (mapSize + 1.0) * 2 / 1024;
    double chunks = double(layout.chunkCount) * double(layout.chunkBytes) / 1024;
    std::printf("%f %f %f\n", peak - before, heightmap, chunks);
    std::fflush(stdout);
    return terrain->HasMap() ? 0 : 3;
}

void BM_CreateAndBuild(benchmark::State& state) {
    const int n = int(state.range(0)), p = int(state.range(1)), vbo = int(state.range(2));
    const int threads = int(state.range(3));
    if (vbo && !openGL()) {
        state.SkipWithError("no display for buffer objects");
        return;
    }
    setBuildThreads(threads);
    state.counters["threads"] = buildThreads();
    state.counters["samples_M"] = (n + 1.0) * (n + 1.0) / 1e6;
    for (auto _ : state) {
        auto terrain = buildMap(n, p, vbo);
        benchmark::DoNotOptimize(terrain->Samples());
        if (!terrain->HasMap()) state.SkipWithError("build failed");
    }
    // Peak memory of one build in a fresh process, against heightmap + chunks.
    char self[4096];
    ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
    if (len <= 0) return;
    self[len] = 0;
    std::string args[] = {std::to_string(n), std::to_string(p), std::to_string(vbo), std::to_string(threads)};
    char peakFlag[] = "--peak";
    char* argv[] = {self, peakFlag, args[0].data(), args[1].data(), args[2].data(), args[3].data(), nullptr};
    int pipes[2];
    if (pipe(pipes) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipes[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipes[0]);
    pid_t child;
    if (posix_spawn(&child, self, &actions, nullptr, argv, environ) == 0) {
        close(pipes[1]);
        std::string out;
        char buffer[256];
        ssize_t got;
        while ((got = read(pipes[0], buffer, sizeof buffer)) > 0) out.append(buffer, size_t(got));
        waitpid(child, nullptr, 0);
        double growth = 0, heightmap = 0, chunks = 0;
        // The child's console log goes to stdout too: the figures are the last line.
        size_t last = out.find_last_of('\n', out.size() >= 2 ? out.size() - 2 : 0);
        std::string tail = last == std::string::npos ? out : out.substr(last + 1);
        if (std::sscanf(tail.c_str(), "%lf %lf %lf", &growth, &heightmap, &chunks) == 3) {
            state.counters["peak_MB"] = growth / 1024;
            state.counters["map+chunks_MB"] = (heightmap + chunks) / 1024;
            state.counters["peak_ratio"] = growth / (heightmap + chunks);
            state.counters["peak_B_per_sample"] = growth * 1024 / ((n + 1.0) * (n + 1.0));
        }
    } else {
        close(pipes[1]);
    }
    close(pipes[0]);
    posix_spawn_file_actions_destroy(&actions);
}
// Arguments: map size, patch size, UseVBO, threads (1, then 0 = all cores).
BENCHMARK(BM_CreateAndBuild)
    ->Args({1024, 16, 0, 1})
    ->Args({1024, 16, 0, 0})
    ->Args({1024, 16, 1, 1})
    ->Args({1024, 16, 1, 0})
    ->Args({4096, 16, 0, 1})
    ->Args({4096, 16, 0, 0})
    ->Args({4096, 16, 1, 1})
    ->Args({4096, 16, 1, 0})
    ->Args({4096, 32, 1, 1})
    ->Args({4096, 32, 1, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
// The largest map, once per thread count: it shows whether the build time
// grows with the sample count alone.
BENCHMARK(BM_CreateAndBuild)
    ->Args({16384, 16, 0, 1})
    ->Args({16384, 16, 0, 0})
    ->Args({16384, 16, 1, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Loading a map file as terloadmap does, with the time of each build step
// per sample: the file read, the height chunks (and bounds), the patch errors
// and the rest (textures, grid, quadtree, index lists); "_ns" counters are
// wall time, "_cpu_ns" the processor time of all the build's threads. The file is a
// generated map written once per size to the temp folder.
// Wall time and the processor time of all threads: on a shared machine the
// wall time grows with the load, the processor time much less.
struct StepTimes {
    BuildStep current = BuildStep::Finished;
    Clock::time_point since;
    double cpuSince = 0;
    double seconds[BuildStepCount + 1] = {};
    double cpuSeconds[BuildStepCount + 1] = {};
};
StepTimes stepTimes;

double processSeconds() {
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void timeBuildStep(BuildStep step) {
    const Clock::time_point now = Clock::now();
    const double cpu = processSeconds();
    if (stepTimes.current != BuildStep::Finished) {
        stepTimes.seconds[int(stepTimes.current)] += std::chrono::duration<double>(now - stepTimes.since).count();
        stepTimes.cpuSeconds[int(stepTimes.current)] += cpu - stepTimes.cpuSince;
    }
    stepTimes.current = step;
    stepTimes.since = now;
    stepTimes.cpuSince = cpu;
}

std::string mapFile(int mapSize) {
    static std::vector<std::string> written;
    const std::string file =
        (std::filesystem::temp_directory_path() / ("veln-bench-" + std::to_string(getpid()) + "-map" +
                                                   std::to_string(mapSize) + ".raw"))
            .string();
    if (std::find(written.begin(), written.end(), file) != written.end()) return file;
    auto terrain = buildMap(mapSize, mapSize < 64 ? mapSize : 64, 0);
    if (!terrain->HasMap()) return "";
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(terrain->Samples()),
              std::streamsize(sizeof(uint16_t) * size_t(mapSize + 1) * size_t(mapSize + 1)));
    if (!out) return "";
    written.push_back(file);
    static struct Cleanup {
        ~Cleanup() {
            for (const std::string& f : written) std::remove(f.c_str());
        }
    } cleanup;
    return file;
}

void BM_LoadAndBuild(benchmark::State& state) {
    const int n = int(state.range(0)), p = int(state.range(1)), vbo = int(state.range(2));
    if (vbo && !openGL()) {
        state.SkipWithError("no display for buffer objects");
        return;
    }
    const std::string file = mapFile(n);
    if (file.empty()) {
        state.SkipWithError("could not write the map file");
        return;
    }
    setBuildThreads(int(state.range(3)));
    AppState.terrainSettings.useBufferObjects = vbo;
    AppState.terrainSettings.unalignedBuffers = 0;
    AppState.terrainSettings.chunkSize = 512;
    stepTimes = StepTimes{};
    setBuildProgressHook(timeBuildStep);
    for (auto _ : state) {
        Terrain terrain(AppState.camera, AppState.terrainSettings);
        terrain.LoadHeightmap(file, n, p);
        if (!terrain.HasMap()) state.SkipWithError("build failed");
    }
    setBuildProgressHook(nullptr);
    const double perSample = 1e9 / (double(state.iterations()) * (n + 1.0) * (n + 1.0));
    state.counters["threads"] = buildThreads();
    for (int cpu = 0; cpu < 2; ++cpu) {
        const double* t = cpu ? stepTimes.cpuSeconds : stepTimes.seconds;
        const double heights = t[int(BuildStep::Heights)], chunks = t[int(BuildStep::HeightChunks)],
                     errors = t[int(BuildStep::PatchErrors)];
        double all = 0;
        for (int i = 0; i <= BuildStepCount; ++i) all += t[i];
        const std::string suffix = cpu ? "_cpu_ns" : "_ns";
        state.counters["read" + suffix] = heights * perSample;
        state.counters["chunks" + suffix] = chunks * perSample;
        state.counters["errors" + suffix] = errors * perSample;
        state.counters["rest" + suffix] = (all - heights - chunks - errors) * perSample;
        state.counters["total" + suffix] = all * perSample;
    }
}
// Arguments: map size, patch size, UseVBO, threads (1, then 0 = all cores).
BENCHMARK(BM_LoadAndBuild)
    ->Args({4096, 64, 1, 1})
    ->Args({4096, 64, 1, 0})
    ->Args({8192, 64, 1, 1})
    ->Args({8192, 64, 1, 0})
    ->Args({8192, 64, 0, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_LoadAndBuild)
    ->Args({16384, 64, 1, 1})
    ->Args({16384, 64, 1, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

struct Pose {
    float x, y, z, yaw, pitch;  // position as a fraction of the half map; degrees
};
const Pose poses[] = {
    {0, 0.1f, 0, 0, 0},
    {0, 0.1f, 0, 90, -10},
    {0, 0.1f, 0, 200, -5},
    {-0.9f, 0.05f, -0.9f, 45, -15},
    {0.9f, 0.2f, 0.9f, -135, -30},
    {0, 1.0f, 0, 0, -89},
    {-1.5f, 0.1f, 0, 90, -5},
    {0.3f, 0.02f, -0.4f, 330, 2},
};

void placeCamera(Camera& camera, const Pose& pose, int mapSize) {
    double yaw = pose.yaw * M_PI / 180, pitch = pose.pitch * M_PI / 180;
    float half = mapSize / 2.0f;
    camera.right = Vector3{float(std::cos(yaw)), 0, float(-std::sin(yaw))};
    camera.up = Vector3{float(-std::sin(yaw) * std::sin(pitch)), float(std::cos(pitch)),
                        float(-std::cos(yaw) * std::sin(pitch))};
    camera.front =
        Vector3{float(std::sin(yaw) * std::cos(pitch)), float(std::sin(pitch)), float(std::cos(yaw) * std::cos(pitch))};
    camera.position = Vector3{pose.x * half, 30 + pose.y * half, pose.z * half};
    camera.apply();
}

struct CullFixture {
    std::unique_ptr<Terrain> terrain;
    int mapSize = 0;
};

CullFixture& cullMap(int mapSize) {
    static CullFixture fixture;
    if (fixture.mapSize != mapSize) {
        fixture.terrain.reset();
        fixture.terrain = buildMap(mapSize, 16, 0);
        fixture.mapSize = mapSize;
        AppState.camera.setup(1024, 768, 45, 0.5f, 5000);
    }
    return fixture;
}

// Terrain::Cull over the fixed poses; counters give sphere tests per frame
// against the number of leaves (what testing every leaf would cost).
void BM_Cull(benchmark::State& state) {
    if (!openGL()) {
        state.SkipWithError("no display for the camera");
        return;
    }
    CullFixture& f = cullMap(int(state.range(0)));
    Terrain& terrain = *f.terrain;
    Camera& camera = AppState.camera;
    double tests = 0, visible = 0;
    for (const Pose& pose : poses) {
        placeCamera(camera, pose, f.mapSize);
        cullQuadTree(
            terrain.Tree(), 0,
            [&](const Vector3& c, float r) {
                ++tests;
                return camera.sphereInFrustum(c, r);
            },
            [&](uint32_t) { ++visible; });
    }
    size_t k = 0;
    for (auto _ : state) {
        placeCamera(camera, poses[k++ % std::size(poses)], f.mapSize);
        terrain.Cull();
        terrain.ClearVisible();
    }
    const double leaves = terrain.Tree().nodeCount - terrain.Tree().firstLeaf;
    const double frames = double(std::size(poses));
    state.counters["sphere_tests"] = tests / frames;
    state.counters["visible"] = visible / frames;
    state.counters["leaves_per_test"] = leaves * frames / tests;
}
BENCHMARK(BM_Cull)->Arg(1024)->Arg(4096)->Unit(benchmark::kMicrosecond);

// The baseline: every leaf's sphere tested, per frame over the same poses.
void BM_CullEveryLeaf(benchmark::State& state) {
    if (!openGL()) {
        state.SkipWithError("no display for the camera");
        return;
    }
    CullFixture& f = cullMap(int(state.range(0)));
    const QuadTree& tree = f.terrain->Tree();
    Camera& camera = AppState.camera;
    size_t k = 0;
    for (auto _ : state) {
        placeCamera(camera, poses[k++ % std::size(poses)], f.mapSize);
        int visible = 0;
        for (uint32_t i = tree.firstLeaf; i < tree.nodeCount; ++i) {
            const QuadTreeNode& n = tree.nodes[i];
            visible +=
                camera.sphereInFrustum(Vector3{float(n.centerX), float(n.centerY), float(n.centerZ)}, n.radius) != 0;
        }
        benchmark::DoNotOptimize(visible);
    }
}
BENCHMARK(BM_CullEveryLeaf)->Arg(1024)->Arg(4096)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "--peak") == 0)
        return measurePeak(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
