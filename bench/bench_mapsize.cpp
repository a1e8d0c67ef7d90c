// What the pixel bound's frame costs as the same data is imported at larger
// map sizes: one real tile imported at each size (NAME-SIZE.csf, the
// importer's start scripts, in the run folder), the same views of it (placed
// in fractions of the map, heights scaled with it, the far plane at 1.5 map
// sides), each drawn at the bound and with the default rule, the two
// alternated frame block by frame block. Per size and rule it prints the
// triangles, wall and processor milliseconds a frame (medians over the
// poses' blocks) and the worst sample error against full resolution; then
// the bound's triangles over the 1024 map's and over the default rule's,
// and the frame's processor time over the default rule's.
//
// With --dump DIR it also writes, per size and pose, where the bound's
// triangles went: a picture of the patches seen from above (level as colour,
// triangles per patch as brightness) and the share of triangles over ground
// without data, under the water plane, and in stitching refinement.
//
// Needs a display (Xvfb will do); run in a folder with the viewer's data
// and the imported maps:
//   bench_mapsize [--name n43e007] [--sizes 1024,2048,4096,8192] [--bound 3]
//                 [--frames 8] [--rounds 2] [--dump DIR]
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "base/PngFile.h"
#include "bench/BenchWindow.h"
#include "camera/Camera.h"
#include "camera/Pose.h"
#include "console/Console.h"
#include "render/GL.h"
#include "terrain/DrawnError.h"
#include "terrain/LevelIndex.h"
#include "terrain/Terrain.h"

namespace {

// A view of the tile: the camera over (fx, fz) (fractions of the map from its
// centre), `above` world units of the 1024 map over the ground there (scaled
// with the map), looking along `heading` and `pitch`.
struct View {
    const char* name;
    double fx, fz, above, heading, pitch;
};

// Over N43E007 (Riviera and Maritime Alps; north is +z, the land in the
// north, the sea in the south, no data beyond x = +-0.37): low over the
// coast looking out to sea, in the mountains, high looking down, along the
// shore, level across the ranges, at the data's west edge.
const View kViews[] = {
    {"coast-low", -0.10, 0.22, 2, 180, -5},
    {"alps-low", -0.20, 0.35, 3, 0, -8},
    {"alps-mid", 0.00, 0.30, 15, 300, -20},
    {"high-down", -0.10, 0.30, 60, 30, -60},
    {"valley-level", 0.10, 0.40, 4, 270, 0},
    {"coast-along", -0.25, 0.05, 5, 60, -3},
    {"inland-far", 0.25, 0.45, 8, 200, -2},
    {"west-edge", -0.33, 0.30, 6, 270, -10},
};

double processSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

struct FrameCost {
    long triangles = 0;
    double wallMs = 0, cpuMs = 0, cullUs = 0;
};

FrameCost drawFrame(Terrain& terrain) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu = processSeconds();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    AppState.camera.apply();
    const auto cullStart = std::chrono::steady_clock::now();
    terrain.Cull();
    FrameCost cost;
    cost.cullUs = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - cullStart).count();
    cost.triangles = terrain.Render();
    glFinish();
    cost.cpuMs = 1e3 * (processSeconds() - cpu);
    cost.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return cost;
}

void placeView(Terrain& terrain, const View& v) {
    Camera& camera = AppState.camera;
    const int n = terrain.VertsPerSide() - 1;
    const double scale = n / 1024.0;
    const float x = float(v.fx * n), z = float(v.fz * n);
    // Above the ground or the water, whichever is higher: over the sea the
    // ground is the importer's floor under the water.
    const float ground = std::max(terrain.HeightAt(x, z, 1), terrain.Heights().water);
    camera.position = {x, ground + float(v.above * scale), z};
    setCameraAngles(camera, v.heading, v.pitch);
    camera.setViewDistance(0.5f * float(scale), 1.5f * float(n));
    terrain.SettleLevels();
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

// Index count a visible patch draws at its level beside its neighbours.
int patchIndices(const Terrain& terrain, const TerrainPatch& patch) {
    const LevelIndexTable* table = terrain.LevelTable(patch.level);
    if (!table) return 0;
    int neighbours[4];
    for (int s = 0; s < 4; ++s) neighbours[s] = patch.neighbours[s] ? patch.neighbours[s]->level : -1;
    const int mask = LevelIndex::borderMask(patch.level, neighbours);
    int count = table->blocks[mask].count;
    for (int s = 0; s < 4; ++s)
        if (mask & (1 << s)) count += table->strips[s][neighbours[s] - patch.level - 1].count;
    return count;
}

struct PatchKinds {
    std::vector<uint8_t> dataShare;   // per patch: 0 none, 1 some, 2 all data
    std::vector<uint8_t> underWater;  // per patch: every sample under the water plane
};

PatchKinds patchKinds(const Terrain& terrain) {
    PatchKinds kinds;
    const int P = terrain.PatchSize(), W = terrain.VertsPerSide(), per = (W - 1) / P;
    kinds.dataShare.assign(size_t(per) * per, 2);
    kinds.underWater.assign(size_t(per) * per, 0);
    const std::vector<uint8_t>& mask = terrain.Map().dataMask;
    const float sea = terrain.Map().water.sea;
    for (int i = 0; i < terrain.PatchCount(); ++i) {
        const TerrainPatch& p = terrain.Patch(i);
        size_t data = 0, under = 0, all = size_t(P + 1) * (P + 1);
        for (int t = 0; t <= P; ++t)
            for (int u = 0; u <= P; ++u) {
                const size_t s = size_t(p.z + t) * W + size_t(p.x + u);
                data += mask.empty() || mask[s] != 0;
                under += HeightmapFormat::worldHeight(terrain.Samples()[s]) < sea;
            }
        kinds.dataShare[size_t(i)] = data == 0 ? 0 : data == all ? 2 : 1;
        kinds.underWater[size_t(i)] = under == all;
    }
    return kinds;
}

// Where the bound's triangles go in the current view, and its picture.
void dumpView(Terrain& terrain, const PatchKinds& kinds, const std::string& dir, const std::string& tag) {
    const LevelIndex::Selection rule = terrain.LevelRule();
    const float perDepth = LevelIndex::allowedErrorPerDistance(rule);
    const int P = terrain.PatchSize(), per = (terrain.VertsPerSide() - 1) / P, L = terrain.LevelCount();
    long total = 0, noData = 0, partData = 0, under = 0, refinedExtra = 0, visible = 0;
    std::vector<long> perLevel(size_t(L), 0), trisOfPatch(size_t(terrain.PatchCount()), -1);
    std::vector<int> levelOfPatch(size_t(terrain.PatchCount()), -1);
    for (const TerrainPatch* p = terrain.Visible().front(); p; p = p->next) {
        const int i = terrain.IndexOf(*p);
        (void)per;
        const long tris = patchIndices(terrain, *p) / 3;
        ++visible;
        total += tris;
        perLevel[p->level] += tris;
        trisOfPatch[size_t(i)] = tris;
        levelOfPatch[size_t(i)] = p->level;
        if (kinds.dataShare[size_t(i)] == 0) noData += tris;
        if (kinds.dataShare[size_t(i)] == 1) partData += tris;
        if (kinds.underWater[size_t(i)]) under += tris;
        // The level the patch's own errors ask for, before stitching refines it.
        const int own = LevelIndex::pixelBoundLevel(L - 1, p->largestErrors, L,
                                                    perDepth * terrain.ViewOfPatch(*p).nearestDepth, true,
                                                    rule.errorScale);
        if (own > p->level) {
            const LevelIndexTable* mine = terrain.LevelTable(p->level);
            const LevelIndexTable* theirs = terrain.LevelTable(own);
            refinedExtra += (mine->blocks[0].count - theirs->blocks[0].count) / 3;
        }
    }
    std::printf("  %-22s %8ld tris %6ld patches | no data %5.1f %% part data %5.1f %% under water %5.1f %% "
                "stitch refinement %5.1f %% | by level:",
                tag.c_str(), total, visible, 100.0 * noData / std::max(1L, total),
                100.0 * partData / std::max(1L, total), 100.0 * under / std::max(1L, total),
                100.0 * refinedExtra / std::max(1L, total));
    for (int l = 0; l < L; ++l) std::printf(" %ld", perLevel[size_t(l)]);
    std::printf("\n");
    // From above, north up: 8 x 8 pixels a patch; hue by level (blue fine,
    // red coarse), brightness by the log of its triangles, grey for no data.
    const int cell = std::max(1, 512 / per), side = per * cell;
    std::vector<unsigned char> rgb(size_t(side) * side * 3, 0);
    const double most = std::log2(double(2 * P * P) + 1);
    for (int i = 0; i < terrain.PatchCount(); ++i) {
            const int px = terrain.Patch(i).x / P, pz = terrain.Patch(i).z / P;
            // Not seen: land dark green, under the water dark blue, no data grey.
            unsigned char c[3] = {20, 50, 20};
            if (kinds.underWater[size_t(i)]) c[0] = 10, c[1] = 20, c[2] = 60;
            if (kinds.dataShare[size_t(i)] == 0) c[0] = c[1] = c[2] = 60;
            if (levelOfPatch[i] >= 0) {
                const double t = double(levelOfPatch[i]) / std::max(1, L - 1);
                const double b = 0.25 + 0.75 * std::log2(double(trisOfPatch[i]) + 1) / most;
                c[0] = (unsigned char)(255 * b * t);
                c[1] = (unsigned char)(255 * b * (0.3 + 0.4 * (1 - std::fabs(2 * t - 1))));
                c[2] = (unsigned char)(255 * b * (1 - t));
            }
            for (int y = 0; y < cell; ++y)
                for (int x = 0; x < cell; ++x) {
                    // Row 0 of the picture is the north edge.
                    const size_t o = (size_t(side - 1 - (pz * cell + y)) * side + size_t(px * cell + x)) * 3;
                    std::memcpy(&rgb[o], c, 3);
                }
    }
    // The camera: a white square.
    const Camera& camera = AppState.camera;
    const int W = terrain.VertsPerSide();
    const int cx = int((camera.position.x + W / 2) / P * cell), cz = int((camera.position.z + W / 2) / P * cell);
    for (int y = cz - 3; y <= cz + 3; ++y)
        for (int x = cx - 3; x <= cx + 3; ++x)
            if (x >= 0 && y >= 0 && x < side && y < side)
                std::memset(&rgb[(size_t(side - 1 - y) * side + size_t(x)) * 3], 255, 3);
    std::string error;
    const std::string path = dir + "/" + tag + "-levels.png";
    std::remove(path.c_str());
    if (!writePngFile(path, side, side, rgb.data(), error)) std::fprintf(stderr, "%s\n", error.c_str());
}

void writeFrame(const std::string& path) {
    std::vector<unsigned char> rgb(1024 * 768 * 3), flipped(rgb.size());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, 1024, 768, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    for (int row = 0; row < 768; ++row)
        std::copy_n(&rgb[size_t(767 - row) * 1024 * 3], 1024 * 3, &flipped[size_t(row) * 1024 * 3]);
    std::string error;
    std::remove(path.c_str());
    writePngFile(path, 1024, 768, flipped.data(), error);
}

struct Row {
    int size = 0;
    std::vector<double> boundTris, defaultTris, boundWall, defaultWall, boundCpu, defaultCpu, boundCull, defaultCull;
    double boundWorst = 0, defaultWorst = 0;
    std::vector<double> viewTris;  // the bound's triangles per view
};

std::vector<int> parseSizes(const char* text) {
    std::vector<int> sizes;
    for (const char* p = text; *p;) {
        sizes.push_back(std::atoi(p));
        const char* comma = std::strchr(p, ',');
        if (!comma) break;
        p = comma + 1;
    }
    return sizes;
}

}  // namespace

int main(int argc, char** argv) {
    std::string name = "n43e007", dump;
    std::vector<int> sizes = {1024, 2048, 4096, 8192};
    float bound = 3;
    int frames = 8, rounds = 2;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--name") name = argv[i + 1];
        else if (a == "--sizes") sizes = parseSizes(argv[i + 1]);
        else if (a == "--bound") bound = std::strtof(argv[i + 1], nullptr);
        else if (a == "--frames") frames = std::atoi(argv[i + 1]);
        else if (a == "--rounds") rounds = std::atoi(argv[i + 1]);
        else if (a == "--dump") dump = argv[i + 1];
        else {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            return 2;
        }
    }
    if (!openBenchWindow()) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    Console::RunScript("autoexec.csf");
    std::vector<Row> rows;
    for (int size : sizes) {
        const std::string script = name + "-" + std::to_string(size);
        Console::RunScript(script + ".csf");
        if (!AppState.terrain || !AppState.terrain->HasMap() || AppState.terrain->VertsPerSide() != size + 1) {
            std::fprintf(stderr, "%s.csf did not load a %d map\n", script.c_str(), size);
            return 1;
        }
        Terrain& terrain = *AppState.terrain;
        std::printf("%s: map %d, patch size %d, %d levels, vertical scale %.3f\n", script.c_str(), size,
                    terrain.PatchSize(), terrain.LevelCount(), double(terrain.Heights().verticalScale));
        std::fflush(stdout);
        const PatchKinds kinds = patchKinds(terrain);
        Row row;
        row.size = size;
        for (const View& v : kViews) {
            // The worst sample at each rule, settled, and where the bound's
            // triangles go.
            placeView(terrain, v);
            terrain.SetPixelErrorBound(bound);
            FrameCost first = drawFrame(terrain);
            placeView(terrain, v);
            terrain.ClearVisible();
            terrain.Cull();
            row.boundWorst = std::max(row.boundWorst, worstDrawnErrorPixels(terrain));
            row.viewTris.push_back(double(first.triangles));
            if (!dump.empty()) {
                dumpView(terrain, kinds, dump, script + "-" + v.name);
                terrain.ClearVisible();
                drawFrame(terrain);
                writeFrame(dump + "/" + script + "-" + v.name + "-frame.png");
            }
            terrain.ClearVisible();
            terrain.SetPixelErrorBound(0);
            placeView(terrain, v);
            terrain.Cull();
            row.defaultWorst = std::max(row.defaultWorst, worstDrawnErrorPixels(terrain));
            terrain.ClearVisible();
            // Alternated blocks of frames: bound, default, default, bound ...
            for (int r = 0; r < rounds; ++r)
                for (int k = 0; k < 2; ++k) {
                    const bool atBound = (r + k) % 2 == 0;
                    terrain.SetPixelErrorBound(atBound ? bound : 0);
                    placeView(terrain, v);
                    drawFrame(terrain);  // the settling frame is not timed
                    std::vector<double> wall, cpu, cull;
                    long tris = 0;
                    for (int f = 0; f < frames; ++f) {
                        const FrameCost c = drawFrame(terrain);
                        wall.push_back(c.wallMs);
                        cpu.push_back(c.cpuMs);
                        cull.push_back(c.cullUs);
                        tris = c.triangles;
                    }
                    (atBound ? row.boundCull : row.defaultCull).push_back(median(cull));
                    (atBound ? row.boundTris : row.defaultTris).push_back(double(tris));
                    (atBound ? row.boundWall : row.defaultWall).push_back(median(wall));
                    (atBound ? row.boundCpu : row.defaultCpu).push_back(median(cpu));
                }
        }
        terrain.SetPixelErrorBound(bound);
        rows.push_back(row);
        std::printf("  %d: bound median tris %.0f, cpu %.2f ms, wall %.2f ms, worst %.2f px | default tris %.0f, "
                    "cpu %.2f ms, wall %.2f ms, worst %.2f px\n",
                    size, median(row.boundTris), median(row.boundCpu), median(row.boundWall), row.boundWorst,
                    median(row.defaultTris), median(row.defaultCpu), median(row.defaultWall), row.defaultWorst);
        std::printf("  %d per view, bound triangles:", size);
        for (double t : row.viewTris) std::printf(" %.0f", t);
        std::printf("\n");
        std::fflush(stdout);
    }
    std::printf("\n| map | triangles, bound | triangles, default | bound / the 1024 map's (median, worst view) | "
                "processor ms, bound | processor ms, default | bound / default, processor (median, worst view) | "
                "bound / default, wall (median, worst view) | culling and level choice us, bound / default | "
                "worst sample px, bound | worst sample px, default |\n|---|---|---|---|---|---|---|---|---|---|---|\n");
    const Row* base = nullptr;
    for (const Row& r : rows)
        if (r.size == 1024) base = &r;
    auto largest = [](const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); };
    for (const Row& r : rows) {
        std::vector<double> overBase, cpuRatio, wallRatio;
        for (size_t v = 0; base && v < r.viewTris.size() && v < base->viewTris.size(); ++v)
            overBase.push_back(r.viewTris[v] / std::max(1.0, base->viewTris[v]));
        for (size_t i = 0; i < r.boundCpu.size() && i < r.defaultCpu.size(); ++i) {
            cpuRatio.push_back(r.boundCpu[i] / r.defaultCpu[i]);
            wallRatio.push_back(r.boundWall[i] / r.defaultWall[i]);
        }
        std::printf("| %d | %.0f | %.0f | %.2f, %.2f | %.2f | %.2f | %.2f, %.2f | %.2f, %.2f | %.0f / %.0f | %.2f | %.2f |\n",
                    r.size, median(r.boundTris), median(r.defaultTris), median(overBase), largest(overBase),
                    median(r.boundCpu), median(r.defaultCpu), median(cpuRatio), largest(cpuRatio), median(wallRatio),
                    largest(wallRatio), median(r.boundCull), median(r.defaultCull), r.boundWorst, r.defaultWorst);
    }
    AppState.terrain.reset();
    return 0;
}
