// Level-of-detail costs: writing every index list of a patch size, the
// per-map error pass, and the per-frame level choice for every visible patch
// of a 4096 map. Each is paired with a plain baseline over the same data, so
// the figures read as ratios. Before the runs it prints the triangle count of
// a typical view at the default threshold against full resolution.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "base/HeightmapFormat.h"
#include "terrain/LevelIndex.h"

namespace {

// Times level-of-detail work against plain copies and list linking, on generated terrain. One
// lazily built map serves the triangle report, the level-choice runs and the error runs at size
// 4096. A view is a list of pointers into that map's patches: selectFrame updates the level stored
// in each visible patch, and visibleTriangles reads those levels and the neighbours' to add up
// index counts. Levels therefore outlive a frame and a benchmark, and reportTriangles sets them to
// 0 before and after its measurements.
constexpr int kPatch = 16;  // the usual patch size of the viewer's maps

// Diamond-square relief with a fixed seed, scaled to most of the 16-bit range
// (about 100 world units of height).
std::vector<uint16_t> makeFractal(int N, unsigned seed) {
    const int W = N + 1;
    std::vector<float> f(size_t(W) * size_t(W), 0.0f);
    auto at = [&](int x, int z) -> float& { return f[size_t(z) * size_t(W) + size_t(x)]; };
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    float amplitude = 0.5f;
    for (int x : {0, N})
        for (int z : {0, N}) at(x, z) = 0.5f + noise(rng) * amplitude;
    // Each pass halves the spacing and shrinks the noise to 0.55 of the last, so large shapes come
    // first and fine detail stays low: 0.5, 0.275, 0.151 and so on.
    for (int step = N; step > 1; step /= 2, amplitude *= 0.55f) {
        const int half = step / 2;
        // Square centres come first, because the edge midpoints filled next average them.
        for (int z = 0; z < N; z += step)
            for (int x = 0; x < N; x += step)
                at(x + half, z + half) = (at(x, z) + at(x + step, z) + at(x, z + step) + at(x + step, z + step)) / 4 +
                                         noise(rng) * amplitude;
        for (int z = 0; z <= N; z += half)
            for (int x = (z / half) % 2 == 0 ? half : 0; x <= N; x += step) {
                float sum = 0;
                // A midpoint on the map's border has three neighbours instead of four, so the sum
                // is divided by the number found.
                int n = 0;
                if (x >= half) sum += at(x - half, z), ++n;
                if (x + half <= N) sum += at(x + half, z), ++n;
                if (z >= half) sum += at(x, z - half), ++n;
                if (z + half <= N) sum += at(x, z + half), ++n;
                at(x, z) = sum / float(n) + noise(rng) * amplitude;
            }
    }
    float lo = f[0], hi = f[0];
    for (float v : f) lo = std::min(lo, v), hi = std::max(hi, v);
    std::vector<uint16_t> h(f.size());
    // Stretches the relief so that its lowest sample becomes 0 and its highest 51200, which fits
    // 16 bits whatever range the noise reached.
    for (size_t i = 0; i < f.size(); ++i) h[i] = uint16_t((f[i] - lo) / (hi - lo) * 51200.0f);
    return h;
}

struct Patch {
    int x, z;
    std::vector<float> errors;
    int level = 0;
    // Link of the visible list, rewritten whenever a frame is built; patches outside the view keep
    // their old value.
    Patch* next = nullptr;
};

// A 4096 map cut into 16-sample patches, with its errors.
struct Map {
    int N, W, n, levels;
    std::vector<uint16_t> heights;
    std::vector<Patch> tiles;  // row-major

    // The size should be a multiple of kPatch, or the remainder at the far edges gets no patch.
    // 4096 gives 256 patches a side, 65536 in all.
    explicit Map(int size) : N(size), W(size + 1), n(size / kPatch), levels(LevelIndex::levelCount(kPatch)) {
        heights = makeFractal(N, 7);
        tiles.resize(size_t(n) * size_t(n));
        for (int i = 0; i < n * n; ++i) {
            Patch& p = tiles[size_t(i)];
            // The index runs along x first: with 256 patches a side, patch 257 is column 1, row 1,
            // and starts at sample (16, 16).
            p.x = (i % n) * kPatch;
            p.z = (i / n) * kPatch;
            p.errors.assign(size_t(levels), 0.0f);
            LevelIndex::computePatchErrors(heights.data(), W, p.x, p.z, kPatch, p.errors.data());
        }
    }
    float height(int x, int z) const { return HeightmapFormat::worldHeight(heights[size_t(z) * size_t(W) + size_t(x)]); }
};

// Built on the first call and shared by reference from then on, so level and link changes made by
// one caller are seen by the next.
Map& bigMap() {
    static Map map(4096);
    return map;
}

// A camera 30 units above the map centre looking along +z with the viewer's
// default 45 degree vertical field of view on a 4:3 screen and a 5000 unit
// far plane. A patch counts as visible when its centre lies inside the
// horizontal wedge, widened by the patch's half diagonal.
struct View {
    float px, py, pz;
    // Points into Map::tiles, so the map must outlive the view and its patch vector must not be
    // resized.
    std::vector<Patch*> visible;
};

View typicalView(Map& map) {
    View view{0.0f, map.height(map.N / 2, map.N / 2) + 30.0f, 0.0f, {}};
    const float tanHalfX = std::tan(22.5f * 3.141592f / 180.0f) * 4.0f / 3.0f;
    const float slack = kPatch * 0.7072f;
    for (Patch& p : map.tiles) {
        // Sample coordinates run from 0 to N, while the camera sits at the origin, so half the map
        // is subtracted. The first patch's centre lands at 8 - 2048 = -2040.
        const float cx = p.x + kPatch / 2 - map.N / 2 - view.px, cz = p.z + kPatch / 2 - map.N / 2 - view.pz;
        const float lateral = std::fabs(cx) * (1.0f / std::sqrt(1.0f + tanHalfX * tanHalfX));
        const float depth = cz;
        // Compares distances measured square to the wedge's side: |cx| times the cosine of the
        // half angle against depth times its sine, plus the slack. At depth 1000 that is about
        // 483.5 + 11.3 = 494.8, so centres up to about 565 units sideways pass.
        const bool inWedge = depth * tanHalfX / std::sqrt(1.0f + tanHalfX * tanHalfX) + slack >= lateral;
        // The lower depth limit keeps patches that straddle the camera's own line. Height plays no
        // part in the test.
        if (inWedge && depth > -slack && depth < 5000.0f) view.visible.push_back(&p);
    }
    return view;
}

// One visible frame: what Terrain::AddVisiblePatch does for each patch.
Patch* selectFrame(const View& view, const LevelIndex::Selection& rule, int halfSide) {
    Patch* head = nullptr;
    for (Patch* p : view.visible) {
        p->next = head;
        head = p;
        // The old level is an input as well as the result, so repeated calls continue from the
        // previous frame. The offsets passed run from the camera to the patch's corner, with the
        // vertical one measured from height 0.
        p->level = LevelIndex::selectLevel(rule, p->level, p->errors.data(), float(p->x - halfSide) - view.px,
                                           -view.py, float(p->z - halfSide) - view.pz);
    }
    return head;
}

long visibleTriangles(const Map& map, const View& view, const LevelIndexTable* tables) {
    long indices = 0;
    for (const Patch* p : view.visible) {
        const int px = p->x / kPatch, pz = p->z / kPatch;
        auto levelAt = [&](int x, int z) {
            // Beyond the map's edge there is no patch, which is marked by -1. A neighbour outside
            // the view still counts, with the level it last had.
            return x < 0 || z < 0 || x >= map.n || z >= map.n ? -1 : map.tiles[size_t(z * map.n + x)].level;
        };
        // The order +x, +z, -x, -z is shared with the mask bits and the strips' first index;
        // changing it here alone would pick strips for the wrong sides.
        const int neighbours[4] = {levelAt(px + 1, pz), levelAt(px, pz + 1), levelAt(px - 1, pz), levelAt(px, pz - 1)};
        const int mask = LevelIndex::borderMask(p->level, neighbours);
        const LevelIndexTable& table = tables[p->level];
        indices += table.blocks[mask].count;
        // A strip is chosen by how many levels the neighbour is above this patch, less one: level
        // 1 beside level 3 uses entry 3 - 1 - 1 = 1.
        for (int side = 0; side < 4; ++side)
            if (mask & (1 << side)) indices += table.strips[side][neighbours[side] - p->level - 1].count;
    }
    return indices / 3;
}

void reportTriangles() {
    Map& map = bigMap();
    View view = typicalView(map);
    // The chunk size is in bytes and an index takes two, so halving it gives the capacity in
    // indices.
    const size_t capacity = LevelIndex::indexChunkBytes(kPatch) / 2;
    std::vector<uint16_t> chunk(capacity);
    LevelIndexTable* tables = LevelIndex::allocateTables(kPatch);
    LevelIndex::writeAllLists(kPatch, tables, chunk.data(), capacity);

    // The full-resolution count needs every patch at level 0, neighbours outside the view
    // included.
    for (Patch& p : map.tiles) p.level = 0;
    const long full = visibleTriangles(map, view, tables);
    LevelIndex::Selection rule;
    rule.levelCount = map.levels;
    // The error rule moves one level a frame: run until every patch settles.
    for (int frame = 0; frame < 2 * map.levels; ++frame) selectFrame(view, rule, map.W / 2);
    const long errorRule = visibleTriangles(map, view, tables);
    rule.distanceLoD = true;
    // One pass is run for the bands, starting from the levels the error rule left behind.
    selectFrame(view, rule, map.W / 2);
    const long bands = visibleTriangles(map, view, tables);
    std::printf("Typical view over the 4096 map (P = %d, %zu of %zu patches visible):\n", kPatch,
                view.visible.size(), map.tiles.size());
    std::printf("  full resolution       %ld triangles\n", full);
    std::printf("  error rule, 0.45      %ld triangles (%.2f%% of full)\n", errorRule, 100.0 * double(errorRule) / double(full));
    std::printf("  distance bands, 25    %ld triangles (%.2f%% of full)\n", bands, 100.0 * double(bands) / double(full));
    // Hands the shared map on with all levels back at 0, so the level-choice benchmarks don't
    // inherit the report's last state.
    for (Patch& p : map.tiles) p.level = 0;
    LevelIndex::freeTables(tables, map.levels);
}

void BM_WriteAllLists(benchmark::State& state) {
    const int P = int(state.range(0));
    const size_t capacity = LevelIndex::indexChunkBytes(P) / 2;
    std::vector<uint16_t> chunk(capacity);
    LevelIndexTable* tables = LevelIndex::allocateTables(P);
    long written = 0;
    for (auto _ : state) {
        written = LevelIndex::writeAllLists(P, tables, chunk.data(), capacity);
        // Exposes the buffer and forces pending writes to memory, so the optimiser can't drop
        // lists nobody reads.
        benchmark::DoNotOptimize(chunk.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * written * 2);
    state.counters["indices"] = double(written);
    LevelIndex::freeTables(tables, LevelIndex::levelCount(P));
}
BENCHMARK(BM_WriteAllLists)->Arg(16)->Arg(32)->Arg(64)->Arg(128)->Unit(benchmark::kMicrosecond);

// Baseline: copying the same number of index bytes.
void BM_CopyIndexBytes(benchmark::State& state) {
    const int P = int(state.range(0));
    const size_t capacity = LevelIndex::indexChunkBytes(P) / 2;
    // Both buffers are filled before timing starts, so first-touch page costs stay out of the
    // loop.
    std::vector<uint16_t> source(capacity, 1), chunk(capacity);
    LevelIndexTable* tables = LevelIndex::allocateTables(P);
    const long written = LevelIndex::writeAllLists(P, tables, source.data(), capacity);
    for (auto _ : state) {
        // Copies just the indices really written, not the whole capacity, to match the byte count
        // of BM_WriteAllLists.
        std::memcpy(chunk.data(), source.data(), size_t(written) * 2);
        benchmark::DoNotOptimize(chunk.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * written * 2);
    LevelIndex::freeTables(tables, LevelIndex::levelCount(P));
}
BENCHMARK(BM_CopyIndexBytes)->Arg(16)->Arg(32)->Arg(64)->Arg(128)->Unit(benchmark::kMicrosecond);

// Any size other than 1024 gets the 4096 map's samples, so callers must pass one of these two:
// they derive their row stride from N.
const std::vector<uint16_t>& fractal(int N) {
    static std::vector<uint16_t> small = makeFractal(1024, 3);
    return N == 1024 ? small : bigMap().heights;
}

void BM_ComputeErrors(benchmark::State& state) {
    const int N = int(state.range(0)), W = N + 1, n = N / kPatch;
    const std::vector<uint16_t>& h = fractal(N);
    std::vector<float> errors(size_t(LevelIndex::levelCount(kPatch)));
    for (auto _ : state) {
        for (int i = 0; i < n * n; ++i) {
            // One buffer serves all patches and is cleared before each, as the Map constructor
            // does with fresh storage; the clearing is part of the timed work.
            std::fill(errors.begin(), errors.end(), 0.0f);
            LevelIndex::computePatchErrors(h.data(), W, (i % n) * kPatch, (i / n) * kPatch, kPatch, errors.data());
            benchmark::DoNotOptimize(errors.data());
        }
    }
    // Counts the heightmap's bytes once per pass, as the copy baseline does, so the two rates
    // compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(h.size()) * 2);
}
BENCHMARK(BM_ComputeErrors)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

// Baseline: copying the heightmap once.
void BM_CopyHeightmap(benchmark::State& state) {
    const std::vector<uint16_t>& h = fractal(int(state.range(0)));
    std::vector<uint16_t> copy(h.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), h.data(), h.size() * 2);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(h.size()) * 2);
}
BENCHMARK(BM_CopyHeightmap)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

void BM_SelectVisiblePatches(benchmark::State& state) {
    Map& map = bigMap();
    // The library may call this function several times while it picks an iteration count; a static
    // view spares repeating the scan of 65536 patches.
    static View view = typicalView(map);
    LevelIndex::Selection rule;
    rule.levelCount = map.levels;
    // Argument 0 times the error rule and 1 the distance bands.
    rule.distanceLoD = state.range(0) != 0;
    // Levels carry over between iterations, so after the first few the loop mostly times patches
    // that have settled.
    for (auto _ : state) benchmark::DoNotOptimize(selectFrame(view, rule, map.W / 2));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(view.visible.size()));
}
BENCHMARK(BM_SelectVisiblePatches)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Baseline: only linking the same patches into the visible list.
void BM_LinkVisiblePatches(benchmark::State& state) {
    Map& map = bigMap();
    static View view = typicalView(map);
    for (auto _ : state) {
        Patch* head = nullptr;
        for (Patch* p : view.visible) {
            p->next = head;
            head = p;
        }
        benchmark::DoNotOptimize(head);
    }
    // Items are patches, as in BM_SelectVisiblePatches, so the gap between the two is the cost of
    // choosing levels.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(view.visible.size()));
}
BENCHMARK(BM_LinkVisiblePatches)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Runs before the arguments are parsed, so the report appears even when they are rejected, and
    // the big map is already built when timing begins.
    reportTriangles();
    benchmark::Initialize(&argc, argv);
    // Initialize takes out the flags it knows; whatever remains is reported and ends the program
    // with status 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
