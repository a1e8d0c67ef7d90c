// The flight benchmark: the viewer's own frame (window, camera, culling and
// level selection, terrain pass, overlays) at 1024 x 768 along a scripted
// flight, against the rasteriser's limit for the same triangles, the fill
// limit (every pixel shaded once), the triangle floor (the limit frame with a
// fragment program that does no work), an empty frame and brute force, each frame
// of one kind followed by one of the others so that the machine's load hits
// all of them alike. The limit frame also counts, with occlusion queries, the
// fragments each pass shades: the overdraw of the ground pass is its
// fragments per pixel of ground on screen.
//
// Run it in a folder that holds the viewer's data (config.cfg, textures,
// programs, terrain1024.raw). It prints one table row per map, patch size
// and level-of-detail setting and writes the rows and the per-frame figures
// as CSV.
//   bench_flight [--frames N] [--maps 1024,4096,16384] [--patches 16,32,64]
//                [--rows FILE.csv] [--frames-csv FILE.csv] [--quick] [--no-brute]
//                [--lod err0.45,px2,...] [--heightmap FILE.raw [--vertical-scale K]] [--shift X,Z]
// --quick leaves out the extra level-of-detail settings, --no-brute the
// brute-force comparison. --lod flies the named settings (errT: threshold
// rule at T, pxB: pixel bound of B pixels, distS: distance bands of step S)
// on every map and patch size instead; --heightmap flies over that file (of
// the one size --maps names) instead of a generated map, stood up by
// --vertical-scale as an imported map's start script stands it up
// ("tersetverticalscale" in veln-import's NAME.csf: a real tile flown as the
// viewer shows it). --shift moves the whole flight by X, Z world units (a real
// tile's middle may be sea: its start script's camsetposition is over its
// highest relief).
//
// On every fourth frame of the path the picture is measured beside the
// time: the frame (terrain pass, no overlays) against the same pose with
// every patch at level 0 (RMSE in grey levels, share of pixels off by more
// than 8/255), the worst sample error in pixels (worked out on the
// processor against level 0), and the pop: the share of the window that
// changes between the picture drawn with the previous frame's levels and
// the one with the stepped levels.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/AppState.h"
#include "base/HeightmapFormat.h"
#include "bench/flight/DrawCounter.h"
#include "bench/flight/Fidelity.h"
#include "bench/flight/FillLimit.h"
#include "bench/flight/FlightPath.h"
#include "bench/flight/FrameStats.h"
#include "bench/flight/LimitMesh.h"
#include "camera/Camera.h"
#include "render/GL.h"
#include "terrain/DrawnError.h"
#include "terrain/Terrain.h"

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Processor time of the whole process (the rasteriser's threads included):
// what other programs' load does not stretch, unlike the wall clock.
double processMilliseconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000 + double(t.tv_nsec) / 1e6;
}

struct Options {
    int frames = 200;
    std::vector<int> maps = {1024, 4096, 16384};
    std::vector<int> patchSizes = {16, 32, 64};
    std::string rowsFile = "flight_rows.csv";
    std::string framesFile = "flight_frames.csv";
    bool extraSettings = true;
    bool bruteForce = true;
    std::vector<std::string> lodSettings;  // empty: the default and, on one map, the extras
    std::string heightmapFile;
    float verticalScale = 1;  // an imported map's tersetverticalscale (its start script says it)
    float shiftX = 0, shiftZ = 0;  // the flight moved by this many world units
};

struct LodSetting {
    std::string name;
    bool distanceBands;
    float threshold;
    float pixels = 0;  // above 0: the pixel bound instead of the threshold rule
};
const LodSetting defaultSetting = {"err0.45", false, 0.45f};
// Further settings, measured on one map and patch size to show what the
// threshold costs in pixels and in frames.
const LodSetting extraSettings[] = {{"err0.15", false, 0.15f},     {"err1.5", false, 1.5f},
                                    {"dist25", true, 0},           {"px1", false, 0.45f, 1.0f},
                                    {"px2", false, 0.45f, 2.0f},   {"px4", false, 0.45f, 4.0f}};

// "err0.45", "px2", "dist25"; false for any other name.
bool parseSetting(const std::string& name, LodSetting& out) {
    auto value = [&](size_t prefix, float& v) {
        char* end = nullptr;
        v = std::strtof(name.c_str() + prefix, &end);
        return end && *end == 0 && end != name.c_str() + prefix && v >= 0;
    };
    out = {name, false, 0.45f, 0};
    if (name.rfind("err", 0) == 0) return value(3, out.threshold);
    if (name.rfind("px", 0) == 0) return value(2, out.pixels) && out.pixels > 0;
    if (name.rfind("dist", 0) == 0) {
        out.distanceBands = true;
        float step;
        return value(4, step);
    }
    return false;
}
constexpr int extraSettingsMap = 4096, extraSettingsPatch = 16;

// The view distance that gives every map the same visible ground.
constexpr float nearDist = 0.5f, farDist = 1500.0f;
constexpr int warmUpFrames = 16;  // levels move one step per frame
constexpr int brutePoses = 4;
// The fill limit hangs on the window and the water's share alone, which
// change slowly along the path: timed on every fourth frame, it keeps the
// whole run within its quarter of an hour.
constexpr int fillEvery = 4;

unsigned fixedSeed() { return 20261215; }

// Everything measured on one frame of the path.
struct FrameFigures {
    std::vector<double> lodMs, limitMs, fillMs, floorMs, emptyMs, cullUs, triangles, limitTriangles, visiblePatches, draws,
        errorPixels;
    // Per frame: fragments the ground pass let through and the pixels the
    // ground covers, the overdraw, the water's share of the window.
    std::vector<double> groundFragments, groundPixels, overdraw, waterShare;
    // Every fourth frame: against the full-resolution picture, and the pop.
    std::vector<double> rmse, offShare, worstPixels, popShare;
    std::vector<double> cpuMs;  // the frame's processor time
    void add(double lod, double limit, double empty, double cull, double tris, double limitTris, double visible,
             double drawCalls, double pixels) {
        lodMs.push_back(lod);
        limitMs.push_back(limit);
        emptyMs.push_back(empty);
        cullUs.push_back(cull);
        triangles.push_back(tris);
        limitTriangles.push_back(limitTris);
        visiblePatches.push_back(visible);
        draws.push_back(drawCalls);
        errorPixels.push_back(pixels);
    }
};

struct BruteFigures {
    std::vector<double> bruteMs, lodMs, bruteTriangles;
};

class FlightBench {
public:
    explicit FlightBench(const Options& options) : options_(options) {}
    int run();

private:
    bool buildMap(int mapSize, int patchSize);
    void applySetting(const LodSetting& setting);
    // One viewer frame; fills the visible patches and the cull time.
    double lodFrame(double& cullUs, int& triangles, int& visible);
    double emptyFrame();
    double projectedErrorPixels(int visible) const;
    void flyPath(int mapSize, int patchSize, const LodSetting& setting, bool brute);
    BruteFigures bruteForce();
    void report(int mapSize, int patchSize, const char* setting, const FrameFigures& f, const BruteFigures* b);
    // The picture measures of one frame, run after its timed parts.
    BenchFlightPose shiftedPose(int frame) const {
        BenchFlightPose pose = flightPose(frame, options_.frames);
        pose.x += options_.shiftX;
        pose.z += options_.shiftZ;
        return pose;
    }
    void measurePicture(int visible, const std::vector<int>& previousLevels, FrameFigures& f, char* rmse, char* off,
                        char* worst, char* pop);

    Options options_;
    Terrain* terrain_ = nullptr;
    LimitMesh limit_;
    std::vector<TerrainPatch*> visible_;
    FILE* rows_ = nullptr;
    FILE* frames_ = nullptr;
    std::vector<std::string> savedMaps_;
};

bool FlightBench::buildMap(int mapSize, int patchSize) {
    const Clock::time_point start = Clock::now();
    // A generated map is made once and read back from a file for the other
    // patch sizes: generating the largest one takes longer than loading it.
    std::string file = mapSize == 1024 ? "terrain1024.raw" : "flight" + std::to_string(mapSize) + ".raw";
    if (!options_.heightmapFile.empty()) file = options_.heightmapFile;
    bool haveFile = !options_.heightmapFile.empty();
    if (FILE* f = std::fopen(file.c_str(), "rb")) {
        haveFile = haveFile || mapSize == 1024 ||
                   std::find(savedMaps_.begin(), savedMaps_.end(), file) != savedMaps_.end();
        std::fclose(f);
    }
    if (haveFile) {
        terrain_->LoadHeightmap(file, mapSize, patchSize);
    } else {
        setTerrainSeedSource(fixedSeed);
        terrain_->CreateMap(mapSize, patchSize);
        setTerrainSeedSource(nullptr);
        if (terrain_->HasMap()) {
            if (FILE* f = std::fopen(file.c_str(), "wb")) {
                const size_t samples = size_t(mapSize + 1) * size_t(mapSize + 1);
                if (std::fwrite(terrain_->Samples(), sizeof(uint16_t), samples, f) == samples)
                    savedMaps_.push_back(file);
                std::fclose(f);
            }
        }
    }
    if (!terrain_->HasMap()) {
        std::fprintf(stderr, "bench_flight: could not build map %d with patch size %d\n", mapSize, patchSize);
        return false;
    }
    if (options_.verticalScale != 1) terrain_->SetVerticalScale(options_.verticalScale);
    std::printf("# map %d, patch %d built in %.2f s (%s)\n", mapSize, patchSize, millisecondsSince(start) / 1000,
                haveFile ? "loaded" : "generated");
    std::fflush(stdout);
    limit_.readIndexLists(*terrain_);
    const int n = mapSize / patchSize;
    visible_.assign(size_t(n) * size_t(n), nullptr);
    return true;
}

void FlightBench::applySetting(const LodSetting& setting) {
    terrain_->SetUseLoD(true);
    terrain_->SetDistanceLoD(setting.distanceBands);
    terrain_->SetLodStep(25.0f);
    if (!setting.distanceBands) terrain_->SetThreshold(setting.threshold);
    terrain_->SetPixelErrorBound(setting.pixels);
}

void FlightBench::measurePicture(int visible, const std::vector<int>& previousLevels, FrameFigures& f, char* rmse,
                                 char* off, char* worst, char* pop) {
    TerrainPatch* const* patches = visible_.data();
    relinkVisible(*terrain_, patches, visible);
    f.worstPixels.push_back(worstDrawnErrorPixels(*terrain_));
    const Picture drawn = scenePicture(*terrain_, patches, visible);
    const Picture full = scenePictureAt(*terrain_, patches, visible, std::vector<int>(previousLevels.size(), 0));
    const Picture before = scenePictureAt(*terrain_, patches, visible, previousLevels);
    const PictureDistance distance = pictureDistance(drawn, full);
    f.rmse.push_back(distance.rmse);
    f.offShare.push_back(distance.offShare);
    f.popShare.push_back(pictureDistance(drawn, before).offShare);
    std::snprintf(rmse, 16, "%.3f", f.rmse.back());
    std::snprintf(off, 16, "%.5f", f.offShare.back());
    std::snprintf(worst, 16, "%.3f", f.worstPixels.back());
    std::snprintf(pop, 16, "%.5f", f.popShare.back());
}

double FlightBench::lodFrame(double& cullUs, int& triangles, int& visible) {
    resetDrawCount();
    const Clock::time_point start = Clock::now();
    clampCameraToTerrain();
    updateFrame();
    const Clock::time_point cullStart = Clock::now();
    terrain_->Cull();
    // Render orders the list itself; ordered here too, the limit mesh sees
    // the patches in the order they are drawn (ordering twice changes
    // nothing), and the cost shows with the culling.
    terrain_->OrderVisibleNearToFar();
    cullUs = millisecondsSince(cullStart) * 1000;
    // Kept for the limit mesh and the error readout; a pointer walk.
    visible = 0;
    for (TerrainPatch* p = terrain_->Visible().front(); p; p = p->next) visible_[size_t(visible++)] = p;
    triangles = terrain_->Render();
    AppState.triangleCount = triangles;
    renderFrame();
    glFinish();
    return millisecondsSince(start);
}

double FlightBench::emptyFrame() {
    const Clock::time_point start = Clock::now();
    updateFrame();
    glFinish();
    return millisecondsSince(start);
}

// The largest error of the chosen levels as seen on screen: a patch's error
// (raw samples, 1/512 of a world unit) at the distance the selection uses,
// projected with the camera's tanHalfY onto the window's height.
double FlightBench::projectedErrorPixels(int visible) const {
    const Camera& camera = terrain_->ViewCamera();
    const Vector3& p = camera.position;
    const int half = terrain_->VertsPerSide() / 2;
    const double pixelsPerUnit = camera.screenHeight / (2.0 * camera.tanHalfY);
    double largest = 0;
    for (int i = 0; i < visible; ++i) {
        const TerrainPatch& patch = *visible_[size_t(i)];
        const double rx = patch.x - half - p.x, ry = patch.y - p.y, rz = patch.z - half - p.z;
        const double d = std::max(std::sqrt(rx * rx + ry * ry + rz * rz), double(camera.nearDist));
        largest = std::max(largest, HeightmapFormat::worldHeight(double(patch.errors[patch.level])) / d * pixelsPerUnit);
    }
    return largest;
}

void FlightBench::flyPath(int mapSize, int patchSize, const LodSetting& setting, bool brute) {
    applySetting(setting);
    Camera& camera = AppState.camera;
    double cullUs;
    int triangles = 0, visible = 0;
    placeCamera(camera, *terrain_, shiftedPose(0));
    for (int i = 0; i < warmUpFrames; ++i) lodFrame(cullUs, triangles, visible);

    FrameFigures figures;
    std::vector<int> previousLevels;
    for (int frame = 0; frame < options_.frames; ++frame) {
        const bool measured = frame % fillEvery == 0;
        // The levels the previous frame drew (a patch it did not draw keeps
        // the level it takes now).
        if (measured) previousLevels = visibleLevels(*terrain_, visible_.data(), visible);
        placeCamera(camera, *terrain_, shiftedPose(frame));
        const double cpuStart = processMilliseconds();
        const double lodMs = lodFrame(cullUs, triangles, visible);
        figures.cpuMs.push_back(processMilliseconds() - cpuStart);
        const long draws = drawCount();
        const double pixels = projectedErrorPixels(visible);
        // The limit draws what the patch pass drew, plus the same sky, water
        // and overlays; the camera has not moved.
        const long limitTriangles = limit_.build(*terrain_, visible_.data(), visible);
        glFinish();
        const Clock::time_point limitStart = Clock::now();
        const LimitMesh::PassFragments passes = limit_.drawFrame(*terrain_);
        const double limitMs = millisecondsSince(limitStart);
        // The sky passes exactly where no ground was drawn.
        const double windowPixels = double(camera.screenWidth) * double(camera.screenHeight);
        const double groundPixels = windowPixels - double(passes.sky);
        // A few pixels of ground make no figure: 0 below 1 % of the window.
        const double overdraw = groundPixels >= windowPixels / 100 ? double(passes.ground) / groundPixels : 0;
        const double waterShare = double(passes.water) / windowPixels;
        char fillMs[16] = "", floorMs[16] = "";
        if (frame % fillEvery == 0) {
            const Clock::time_point fillStart = Clock::now();
            drawFillFrame(*terrain_, waterShare);
            figures.fillMs.push_back(millisecondsSince(fillStart));
            std::snprintf(fillMs, sizeof fillMs, "%.3f", figures.fillMs.back());
            // The same triangles with shading taken away: what they cost.
            const Clock::time_point floorStart = Clock::now();
            limit_.drawFrame(*terrain_, bareFragmentProgram());
            figures.floorMs.push_back(millisecondsSince(floorStart));
            std::snprintf(floorMs, sizeof floorMs, "%.3f", figures.floorMs.back());
        }
        char rmse[16] = "", off[16] = "", worst[16] = "", pop[16] = "";
        if (measured) measurePicture(visible, previousLevels, figures, rmse, off, worst, pop);
        const double emptyMs = emptyFrame();
        figures.add(lodMs, limitMs, emptyMs, cullUs, triangles, double(limitTriangles), visible, double(draws),
                    pixels);
        figures.groundFragments.push_back(double(passes.ground));
        figures.groundPixels.push_back(groundPixels);
        figures.overdraw.push_back(overdraw);
        figures.waterShare.push_back(waterShare);
        std::fprintf(frames_, "%d,%d,%s,%d,%.3f,%.3f,%.3f,%.1f,%d,%d,%ld,%.4f,%s,%.4f,%.4f,%.4f,%s,%s,%s,%s,%s\n",
                     mapSize, patchSize, setting.name.c_str(), frame, lodMs, limitMs, emptyMs, cullUs, triangles,
                     visible, draws, pixels, fillMs, overdraw, groundPixels / windowPixels, waterShare, floorMs, rmse,
                     off, worst, pop);
    }
    BruteFigures bruteFigures;
    if (brute) bruteFigures = bruteForce();
    report(mapSize, patchSize, setting.name.c_str(), figures, brute ? &bruteFigures : nullptr);
}

// Full resolution everywhere against the level of detail, pose by pose: after
// each brute-force frame the levels are given frames to settle again before
// the level-of-detail frame is timed.
BruteFigures FlightBench::bruteForce() {
    BruteFigures b;
    Camera& camera = AppState.camera;
    double cullUs;
    int triangles, visible;
    for (int k = 0; k < brutePoses; ++k) {
        const int frame = (2 * k + 1) * options_.frames / (2 * brutePoses);
        placeCamera(camera, *terrain_, shiftedPose(frame));
        terrain_->SetUseLoD(false);
        terrain_->SetLoD(0);
        lodFrame(cullUs, triangles, visible);
        b.bruteMs.push_back(lodFrame(cullUs, triangles, visible));
        b.bruteTriangles.push_back(triangles);
        terrain_->SetUseLoD(true);
        for (int i = 0; i < warmUpFrames; ++i) lodFrame(cullUs, triangles, visible);
        b.lodMs.push_back(lodFrame(cullUs, triangles, visible));
    }
    return b;
}

void FlightBench::report(int mapSize, int patchSize, const char* setting, const FrameFigures& f,
                         const BruteFigures* b) {
    const double lodMed = median(f.lodMs), lodP95 = percentile(f.lodMs, 0.95);
    const double fps = 1000.0 * double(f.lodMs.size()) / sum(f.lodMs);
    const double mtris = sum(f.triangles) / sum(f.lodMs) / 1000;
    const double limitMtris = sum(f.limitTriangles) / sum(f.limitMs) / 1000;
    const double emptyMed = median(f.emptyMs), limitMed = median(f.limitMs), fillMed = median(f.fillMs);
    const double floorMed = median(f.floorMs);
    // The terrain pass alone: what each frame costs beyond the empty frame.
    const double passShare = (sum(f.limitMs) - sum(f.emptyMs)) / (sum(f.lodMs) - sum(f.emptyMs));
    const double bruteMs = b ? median(b->bruteMs) : 0, bruteLodMs = b ? median(b->lodMs) : 0;
    // Over the whole row, so that frames with little ground weigh little.
    const double groundPixels = sum(f.groundPixels);
    const double overdraw = groundPixels > 0 ? sum(f.groundFragments) / groundPixels : 0;
    std::printf("%6d %4d %-8s %8.2f %8.2f %7.1f %8.0f %8.0f %9.0f %7.2f %8.0f %8.0f %8.2f %7.2f %6.1f%% %6.1f%% %6.2f "
                "%7.2f %7.2f %6.2f %6.2f %6.2f %6.1f%% %8.2f %6.2f %6.2f %6.2f%% %7.2f %6.2f%% %7.2f",
                mapSize, patchSize, setting, lodMed, lodP95, fps, mean(f.visiblePatches), mean(f.draws), mean(f.triangles),
                mtris, median(f.cullUs), percentile(f.cullUs, 0.95), limitMed, limitMtris,
                100 * (mtris / limitMtris), 100 * passShare, emptyMed, maximum(f.errorPixels), fillMed,
                lodMed / fillMed, overdraw, maximum(f.overdraw), 100 * mean(f.waterShare), floorMed,
                floorMed / fillMed, mean(f.rmse), 100 * mean(f.offShare), maximum(f.worstPixels),
                100 * maximum(f.popShare), median(f.cpuMs));
    if (b)
        std::printf(" %9.1f %9.0f %7.1fx", bruteMs, median(b->bruteTriangles), bruteMs / bruteLodMs);
    std::printf("\n");
    std::fflush(stdout);
    std::fprintf(rows_,
                 "%d,%d,%s,%.3f,%.3f,%.2f,%.1f,%.1f,%.0f,%.3f,%.1f,%.1f,%.3f,%.3f,%.4f,%.4f,%.3f,%.4f,%.3f,%.0f,%.3f,"
                 "%.2f,%.3f,%.4f,%.4f,%.4f,%.4f,%.3f,%.4f,%.3f,%.5f,%.3f,%.3f,%.5f,%.3f\n",
                 mapSize, patchSize, setting, lodMed, lodP95, fps, mean(f.visiblePatches), mean(f.draws), mean(f.triangles),
                 mtris, median(f.cullUs), percentile(f.cullUs, 0.95), limitMed, limitMtris, mtris / limitMtris,
                 passShare, emptyMed, maximum(f.errorPixels), bruteMs, b ? median(b->bruteTriangles) : 0, bruteLodMs,
                 b ? bruteMs / bruteLodMs : 0, fillMed, lodMed / fillMed, overdraw, maximum(f.overdraw),
                 mean(f.waterShare), floorMed, floorMed / fillMed, mean(f.rmse), mean(f.offShare),
                 maximum(f.worstPixels), median(f.worstPixels), maximum(f.popShare), median(f.cpuMs));
    std::fflush(rows_);
}

int FlightBench::run() {
    if (!startup()) {
        std::fprintf(stderr, "bench_flight: the viewer did not start (run it in a prepared data folder)\n");
        return 1;
    }
    installDrawCounter();
    AppState.consoleVisible = false;
    AppState.camera.setViewDistance(nearDist, farDist);
    if (!AppState.terrain) AppState.terrain = std::make_unique<Terrain>(AppState.camera, AppState.terrainSettings);
    terrain_ = AppState.terrain.get();

    rows_ = std::fopen(options_.rowsFile.c_str(), "w");
    frames_ = std::fopen(options_.framesFile.c_str(), "w");
    if (!rows_ || !frames_) {
        std::fprintf(stderr, "bench_flight: cannot write the CSV files\n");
        return 1;
    }
    std::fprintf(rows_,
                 "map,patch,lod,median_ms,p95_ms,fps,patches,draws,triangles,mtri_s,cull_us_median,cull_us_p95,"
                 "limit_median_ms,limit_mtri_s,share_of_limit,pass_share_of_limit,empty_ms,max_error_px,"
                 "brute_ms,brute_triangles,brute_lod_ms,brute_speedup,fill_median_ms,frame_over_fill,"
                 "overdraw,overdraw_max,water_share,floor_median_ms,floor_over_fill,rmse_mean,off_share_mean,"
                 "worst_px_max,worst_px_median,pop_max,cpu_median_ms\n");
    std::fprintf(frames_,
                 "map,patch,lod,frame,lod_ms,limit_ms,empty_ms,cull_us,triangles,patches,draws,error_px,fill_ms,"
                 "overdraw,ground_share,water_share,floor_ms,rmse,off_share,worst_px,pop_share\n");
    std::printf("%d frames per row at 1024x768, view distance %.0f, %d-frame warm-up\n", options_.frames,
                double(farDist), warmUpFrames);
    std::printf("%6s %4s %-8s %8s %8s %7s %8s %8s %9s %7s %8s %8s %8s %7s %7s %7s %6s %7s %7s %6s %6s %6s %7s %8s %6s "
                "%6s %7s %7s %7s %7s %9s %9s %8s\n",
                "map", "P", "lod", "med_ms", "p95_ms", "fps", "patches", "draws", "tris", "MTri/s", "cull_us",
                "cull_p95", "lim_ms", "limMT/s", "%limit", "%pass", "empty", "err_px", "fill_ms", "/fill", "overdr",
                "od_max", "%water", "floor_ms", "/fill", "rmse", "%off8", "wst_px", "%popmax", "cpu_ms", "brute_ms",
                "brute_tri", "speedup");
    std::fflush(stdout);

    for (int mapSize : options_.maps) {
        for (int patchSize : options_.patchSizes) {
            if (!buildMap(mapSize, patchSize)) continue;
            const bool brute = options_.bruteForce && mapSize <= 4096 && patchSize == options_.patchSizes.front();
            if (!options_.lodSettings.empty()) {
                for (const std::string& name : options_.lodSettings) {
                    LodSetting setting;
                    parseSetting(name, setting);
                    flyPath(mapSize, patchSize, setting, brute && name == options_.lodSettings.front());
                }
                continue;
            }
            flyPath(mapSize, patchSize, defaultSetting, brute);
            if (options_.extraSettings && mapSize == extraSettingsMap && patchSize == extraSettingsPatch)
                for (const LodSetting& setting : extraSettings) flyPath(mapSize, patchSize, setting, false);
        }
    }
    for (const std::string& file : savedMaps_) std::remove(file.c_str());
    std::fclose(rows_);
    std::fclose(frames_);
    AppState.terrain.reset();
    shutdown();
    return 0;
}

std::vector<int> parseList(const char* text) {
    std::vector<int> values;
    for (const char* p = text; *p;) {
        char* end = nullptr;
        const long v = std::strtol(p, &end, 10);
        if (end == p) break;
        values.push_back(int(v));
        p = *end == ',' ? end + 1 : end;
    }
    return values;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--frames" && hasValue) {
            options.frames = std::max(8, std::atoi(argv[++i]));
        } else if (arg == "--maps" && hasValue) {
            options.maps = parseList(argv[++i]);
        } else if (arg == "--patches" && hasValue) {
            options.patchSizes = parseList(argv[++i]);
        } else if (arg == "--rows" && hasValue) {
            options.rowsFile = argv[++i];
        } else if (arg == "--frames-csv" && hasValue) {
            options.framesFile = argv[++i];
        } else if (arg == "--quick") {
            options.extraSettings = false;
        } else if (arg == "--no-brute") {
            options.bruteForce = false;
        } else if (arg == "--heightmap" && hasValue) {
            options.heightmapFile = argv[++i];
        } else if (arg == "--shift" && hasValue) {
            if (std::sscanf(argv[++i], "%f,%f", &options.shiftX, &options.shiftZ) != 2 ||
                !std::isfinite(options.shiftX) || !std::isfinite(options.shiftZ)) {
                std::fprintf(stderr, "bench_flight: --shift takes X,Z in world units\n");
                return 2;
            }
        } else if (arg == "--vertical-scale" && hasValue) {
            options.verticalScale = float(std::atof(argv[++i]));
            if (!(options.verticalScale > 0)) {
                std::fprintf(stderr, "bench_flight: the vertical scale must be a positive number\n");
                return 2;
            }
        } else if (arg == "--lod" && hasValue) {
            const std::string list = argv[++i];
            for (size_t start = 0; start <= list.size();) {
                const size_t end = std::min(list.find(',', start), list.size());
                options.lodSettings.push_back(list.substr(start, end - start));
                start = end + 1;
            }
            LodSetting check;
            for (const std::string& name : options.lodSettings)
                if (!parseSetting(name, check)) {
                    std::fprintf(stderr, "bench_flight: unknown level-of-detail setting %s\n", name.c_str());
                    return 2;
                }
        } else {
            std::fprintf(stderr,
                         "usage: bench_flight [--frames N] [--maps 1024,4096,16384] [--patches 16,32,64] "
                         "[--rows FILE] [--frames-csv FILE] [--quick] [--no-brute] [--lod err0.45,px2,...] "
                         "[--heightmap FILE.raw [--vertical-scale K]] [--shift X,Z]\n");
            return 2;
        }
    }
    if (options.maps.empty() || options.patchSizes.empty()) return 2;
    return FlightBench(options).run();
}
