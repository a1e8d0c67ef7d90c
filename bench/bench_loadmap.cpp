// One terloadmap build in a fresh process, for comparing two versions of the
// build: scripts/build_speed.sh compiles this same file against an older
// commit's library and runs the two programs alternately. It uses nothing
// but what both versions have: Terrain::LoadHeightmap, the build step hook
// and the built records.
//
//   bench_loadmap --write FILE N        write a diamond-square map of size N
//   bench_loadmap FILE N P UseVBO THREADS [WARM]
//
// WARM 1 first builds a generated 256 map, as the viewer's start-up builds
// its default map, and then times the load of FILE: the load a person waits
// for after terloadmap in a running viewer (run it in a folder that holds
// the viewer's textures and programs).
//
// The build prints one line: "seconds S peak_kb K digest D steps ...":
// S the whole LoadHeightmap, K the growth of the peak resident set during it,
// D a hash of every height-chunk byte, patch field, error and quadtree node
// (equal digests: byte-identical builds), then name:seconds of each step;
// then "cpu C cpu_steps ...": the same in processor time of all threads,
// which the load of other programs on a shared machine bends far less.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "app/Window.h"
#include "render/GL.h"
#include "terrain/BuildProgress.h"
#include "terrain/BuildThreads.h"
#include "terrain/Terrain.h"

namespace {

using Clock = std::chrono::steady_clock;

bool openGL() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display || !Window::Init() || !Window::Open(640, 480, 8, 8, 8, 8, 24, 0, false)) return false;
    glewExperimental = GL_TRUE;
    return glewInit() == GLEW_OK;
}

double statusKilobytes(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + std::strlen(key));
    return 0;
}

// The seconds from each step's report to the next, by step name (spaces
// become underscores), in the order the build reports them.
// Processor time of all the process's threads (the build's own included).
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

struct StepClock {
    Clock::time_point last = Clock::now();
    double lastCpu = 0;
    BuildStep current = BuildStep::Finished;
    std::string times, cpuTimes;
};
StepClock steps;

void timeStep(BuildStep step) {
    const Clock::time_point now = Clock::now();
    const double cpu = cpuSeconds();
    if (steps.current != BuildStep::Finished) {
        std::string name = buildStepName(steps.current);
        std::replace(name.begin(), name.end(), ' ', '_');
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, ":%.4f ", std::chrono::duration<double>(now - steps.last).count());
        steps.times += name + seconds;
        std::snprintf(seconds, sizeof seconds, ":%.4f ", cpu - steps.lastCpu);
        steps.cpuTimes += name + seconds;
    }
    steps.current = step;
    steps.last = now;
    steps.lastCpu = cpu;
}

struct Digest {
    uint64_t value = 1469598103934665603ull;
    void add(const void* data, size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) value = (value ^ bytes[i]) * 1099511628211ull;
    }
    void add(int v) { add(&v, sizeof v); }
};


unsigned fixedSeed() { return 12345; }

// The terrain's settings came from the configuration before they were handed
// down (cd4b35f), and its records were public members before the terrain
// was asked through accessors; the baseline c42c8c7 predates both.
#if __has_include("terrain/TerrainSettings.h")
void setBuffers(int useVbo) {
    AppState.terrainSettings.useBufferObjects = useVbo;
    AppState.terrainSettings.unalignedBuffers = 0;
    AppState.terrainSettings.chunkSize = 512;
}
std::unique_ptr<Terrain> newTerrain() {
    return std::make_unique<Terrain>(AppState.camera, AppState.terrainSettings);
}
uint64_t digestOf(Terrain& terrain, int mapSize, int patchSize) {
    Digest d;
    const int n = mapSize / patchSize;
    const int chunkSide = mapSize < 512 ? mapSize : 512;
    const int perChunkSide = chunkSide / patchSize;
    const size_t chunkBytes = size_t(patchSize + 1) * size_t(patchSize + 1) * size_t(perChunkSide) *
                              size_t(perChunkSide) * (terrain.CompactVertices() ? 1 : 4);
    for (int c = 0; c < terrain.BufferStats().heightBuffers; ++c) {
        const std::vector<unsigned char> bytes = terrain.ReadHeightBuffer(c, 0, chunkBytes);
        d.add(bytes.data(), bytes.size());
    }
    for (int i = 0; i < n * n; ++i) {
        const TerrainPatch& p = terrain.Patch(i);
        for (int v : {terrain.HeightBufferOf(p), p.chunkOffset, int(p.x), int(p.y), int(p.z), int(p.level)}) d.add(v);
        for (const TerrainPatch* neighbour : p.neighbours) d.add(neighbour ? int(terrain.IndexOf(*neighbour)) : -1);
        d.add(p.errors, sizeof(float) * size_t(terrain.LevelCount()));
    }
    d.add(terrain.Tree().nodes, sizeof(QuadTreeNode) * terrain.Tree().nodeCount);
    return d.value;
}
const uint16_t* samplesOf(Terrain& terrain) { return terrain.Samples(); }
#else
void setBuffers(int useVbo) {
    AppState.config["UseVBO"] = useVbo;
    AppState.config["UnalignedVBO"] = 0;
    AppState.config["VboChunk"] = 512;
}
std::unique_ptr<Terrain> newTerrain() { return std::make_unique<Terrain>(AppState.camera); }
// Its records were the terrain's public members then.
const uint16_t* samplesOf(Terrain& terrain) { return terrain.heightmap; }
uint64_t digestOf(Terrain& terrain, int mapSize, int patchSize) {
    Digest d;
    const int n = mapSize / patchSize;
    const int chunkSide = mapSize < 512 ? mapSize : 512;
    const int perChunkSide = chunkSide / patchSize;
    const size_t chunkBytes = size_t(patchSize + 1) * size_t(patchSize + 1) * size_t(perChunkSide) *
                              size_t(perChunkSide) * (terrain.compactVertices ? 1 : 4);
    std::vector<unsigned char> bytes(chunkBytes);
    for (int c = 0; c < terrain.chunkCount; ++c) {
        BufferChunk& chunk = *terrain.heightChunks[c];
        if (chunk.isVBO) {
            chunk.Bind();
            glGetBufferSubDataARB(chunk.target, 0, GLsizeiptrARB(chunkBytes), bytes.data());
        } else {
            std::memcpy(bytes.data(), chunk.memory, chunkBytes);
        }
        d.add(bytes.data(), bytes.size());
    }
    auto chunkIndex = [&](const BufferChunk* chunk) {
        for (int c = 0; c < terrain.chunkCount; ++c)
            if (terrain.heightChunks[c] == chunk) return c;
        return -1;
    };
    for (int i = 0; i < n * n; ++i) {
        const TerrainPatch& p = terrain.patches[i];
        for (int v : {chunkIndex(p.heightChunk), p.chunkOffset, int(p.x), int(p.y), int(p.z), int(p.level)}) d.add(v);
        for (const TerrainPatch* neighbour : p.neighbours) d.add(neighbour ? int(neighbour - terrain.patches) : -1);
        d.add(p.errors, sizeof(float) * size_t(terrain.levelCount));
    }
    d.add(terrain.quadTree.nodes, sizeof(QuadTreeNode) * terrain.quadTree.nodeCount);
    return d.value;
}
#endif

int writeMap(const char* file, int mapSize) {
    setBuffers(0);
    setTerrainSeedSource(fixedSeed);
    std::unique_ptr<Terrain> made = newTerrain();
    Terrain& terrain = *made;
    terrain.CreateMap(mapSize, mapSize < 64 ? mapSize : 64);
    if (!terrain.HasMap()) return 1;
    FILE* f = std::fopen(file, "wb");
    if (!f) return 1;
    const size_t samples = size_t(mapSize + 1) * size_t(mapSize + 1);
    const bool written = std::fwrite(samplesOf(terrain), sizeof(uint16_t), samples, f) == samples;
    return std::fclose(f) == 0 && written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--write") == 0) return writeMap(argv[2], std::atoi(argv[3]));
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "usage: %s --write FILE N | FILE N P UseVBO THREADS [WARM]\n", argv[0]);
        return 2;
    }
    const int mapSize = std::atoi(argv[2]), patchSize = std::atoi(argv[3]), useVbo = std::atoi(argv[4]);
    if (useVbo && !openGL()) {
        std::fprintf(stderr, "no display for buffer objects\n");
        return 2;
    }
    setBuffers(useVbo);
    setBuildThreads(std::atoi(argv[5]));
    std::unique_ptr<Terrain> made = newTerrain();
    Terrain& terrain = *made;
    if (argc == 7 && std::atoi(argv[6]) != 0) {
        setTerrainSeedSource(fixedSeed);
        terrain.CreateMap(256, 16);
    }
    setBuildProgressHook(timeStep);
    std::ofstream("/proc/self/clear_refs") << "5";  // restart VmHWM from the current size
    const double before = statusKilobytes("VmRSS:");
    const Clock::time_point start = Clock::now();
    const double cpuStart = cpuSeconds();
    steps.last = start;
    steps.lastCpu = cpuStart;
    terrain.LoadHeightmap(argv[1], mapSize, patchSize);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = cpuSeconds() - cpuStart;
    const double peak = statusKilobytes("VmHWM:") - before;
    setBuildProgressHook(nullptr);
    if (!terrain.HasMap()) {
        std::fprintf(stderr, "build failed\n");
        return 3;
    }
    std::printf("seconds %.4f peak_kb %.0f digest %016llx steps %s cpu %.4f cpu_steps %s\n", seconds, peak,
                static_cast<unsigned long long>(digestOf(terrain, mapSize, patchSize)), steps.times.c_str(), cpu,
                steps.cpuTimes.c_str());
    return 0;
}
