// Level pops along a straight flight at constant speed and height: in every
// frame the picture drawn with the levels the patches had in the previous
// frame is set against the picture with the levels this frame's selection
// stepped to, same camera, same morph rule. The share of the window's pixels
// that differ (by more than 8 of 255 in a channel, and at all) is the pop the
// step shows; the table gives the largest and the mean over the flight, with
// the triangles drawn, for the level settings side by side:
//   err0.45        the default threshold, no morphing (the yardstick)
//   err1.5         a coarse threshold, no morphing
//   err1.5+morph   the coarse threshold with level morphing
//   err0.45+morph  the default with level morphing
//   px3, px3+morph the pixel bound of 3 pixels, without and with morphing
//   full           every patch at level 0: no pops, only the motion
// Beside the pop, every setting's frame-to-frame change (the picture of this
// frame against the last one's, the camera having moved): the full
// resolution row's is what motion alone changes, the yardstick a pop is
// held against.
// Run it in a folder that holds the viewer's data (config.cfg, textures,
// programs, terrain1024.raw).
//   bench_pop [--map 4096] [--patch 16] [--frames 400] [--speed 3] [--only SETTING[,SETTING...]]
//             [--dump FRAME] [--script MAP.csf]
// --only runs the settings it names; --dump writes frame FRAME's two
// pictures (SETTING-stepped.ppm, SETTING-previous.ppm) to look at a pop and
// prints that frame's steps, each with the pixels it changes on its own.
// Every setting is applied whole (the start script's pixel bound does not
// stay on under the threshold rows).
// Maps other than 1024 are generated with the flight benchmark's seed;
// --script runs an imported map's start script instead (veln-import's
// NAME.csf: the map, its vertical scale, base map and view distance), so a
// real tile is flown as the viewer shows it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/AppState.h"
#include "bench/flight/FlightPath.h"
#include "camera/Camera.h"
#include "console/Console.h"
#include "render/GL.h"
#include "terrain/Terrain.h"

namespace {

struct Options {
    int map = 4096, patch = 16, frames = 400;
    float speed = 3;  // world units per frame
    std::string only;  // settings by name, comma-separated; all when empty
    int dumpFrame = -1;  // writes that frame's two pictures as PPM
    std::string script;  // an imported map's start script; empty: a generated map
    // Where the line starts (world units) and its heading; set from the
    // shares below for a generated map, from the script's start pose for an
    // imported one (its start looks at the map's highest relief).
    float startX = 0, startZ = 0, yawDegrees = 60;
};

struct Setting {
    const char* name;
    float threshold;
    bool morph;
    float pixels = 0;  // the pixel bound; 0: the threshold rule
    bool full = false;  // every patch at level 0
};
const Setting settings[] = {{"err0.45", 0.45f, false},       {"err1.5", 1.5f, false},
                            {"err1.5+morph", 1.5f, true},    {"err0.45+morph", 0.45f, true},
                            {"px3", 0.45f, false, 3},        {"px3+morph", 0.45f, true, 3},
                            {"full", 0.45f, false, 0, true}};

bool chosen(const Options& o, const char* name) {
    if (o.only.empty()) return true;
    size_t from = 0;
    while (from <= o.only.size()) {
        const size_t comma = std::min(o.only.find(',', from), o.only.size());
        if (o.only.compare(from, comma - from, name) == 0 && std::strlen(name) == comma - from) return true;
        from = comma + 1;
    }
    return false;
}

constexpr int kWarmUpFrames = 16;
constexpr uint8_t kNotDrawn = 255;  // above every level
constexpr int kChannelTolerance = 8;  // of 255

unsigned fixedSeed() { return 20261215; }  // the flight benchmark's maps

// The path: a straight line from a point south-west of the map's centre,
// toward north-east, looking along it and a little down, at one height clear
// of the ground all along. Start as shares of the map's size.
constexpr float kStartX = -0.3f, kStartZ = -0.25f, kYawDegrees = 60, kPitchDegrees = -10;

struct Readback {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    void read() {
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        width = viewport[2];
        height = viewport[3];
        rgb.resize(size_t(width) * size_t(height) * 3);
        glFinish();
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    }
    void writePpm(const std::string& file) const {
        FILE* f = std::fopen(file.c_str(), "wb");
        if (!f) return;
        std::fprintf(f, "P6\n%d %d\n255\n", width, height);
        for (int y = height - 1; y >= 0; --y) std::fwrite(&rgb[size_t(y) * size_t(width) * 3], 3, size_t(width), f);
        std::fclose(f);
    }
};

// Pixels that differ by more than the tolerance in a channel, and at all.
void differing(const Readback& a, const Readback& b, long& beyondTolerance, long& atAll) {
    beyondTolerance = atAll = 0;
    for (size_t i = 0; i + 2 < a.rgb.size(); i += 3) {
        int largest = 0;
        for (int c = 0; c < 3; ++c) largest = std::max(largest, std::abs(int(a.rgb[i + c]) - int(b.rgb[i + c])));
        if (largest > 0) ++atAll;
        if (largest > kChannelTolerance) ++beyondTolerance;
    }
}

bool buildMap(Terrain& terrain, Options& o) {
    if (!o.script.empty()) {
        Console::RunScript(o.script);
        if (!terrain.HasMap()) return false;
        o.map = terrain.VertsPerSide() - 1;
        o.patch = terrain.PatchSize();
        const Camera& camera = AppState.camera;
        o.startX = camera.position.x;
        o.startZ = camera.position.z;
        o.yawDegrees = float(std::atan2(camera.front.x, camera.front.z) * 180 / M_PI);
        return true;
    }
    o.startX = kStartX * float(o.map);
    o.startZ = kStartZ * float(o.map);
    o.yawDegrees = kYawDegrees;
    if (o.map == 1024) {
        terrain.LoadHeightmap("terrain1024.raw", 1024, o.patch);
    } else {
        setTerrainSeedSource(fixedSeed);
        terrain.CreateMap(o.map, o.patch);
        setTerrainSeedSource(nullptr);
    }
    return terrain.HasMap();
}

BenchFlightPose poseAt(const Terrain& terrain, int frame, const Options& o, float height) {
    const float yaw = o.yawDegrees * float(M_PI) / 180;
    const float x = o.startX + std::sin(yaw) * o.speed * float(frame);
    const float z = o.startZ + std::cos(yaw) * o.speed * float(frame);
    return {x, z, height - terrain.HeightAt(x, z, 1), o.yawDegrees, kPitchDegrees};
}

struct Row {
    double largest = 0, largestAtAll = 0, meanShare = 0, meanTriangles = 0;
    double largestMove = 0, meanMove = 0;  // the frame-to-frame change
    int largestFrame = -1, stepFrames = 0;
    long steps = 0, jumpSteps = 0;
};

Row fly(Terrain& terrain, const Options& o, const Setting& s, float height) {
    terrain.SetUseLoD(!s.full);
    terrain.SetLoD(0);
    terrain.SetDistanceLoD(false);
    terrain.SetThreshold(s.threshold);
    terrain.SetPixelErrorBound(s.pixels);
    terrain.SetMorphLevels(s.morph);
    terrain.UpdateMorphTargets();
    Camera& camera = AppState.camera;
    const int n = (terrain.VertsPerSide() - 1) / terrain.PatchSize();
    std::vector<uint8_t> before(size_t(n) * size_t(n));
    std::vector<TerrainPatch*> visible;
    Readback stepped, previous, last;
    Row row;
    double shareSum = 0, triangleSum = 0, moveSum = 0;
    for (int frame = -kWarmUpFrames; frame < o.frames; ++frame) {
        placeCamera(camera, terrain, poseAt(terrain, std::max(frame, 0), o, height));
        // A patch that was not drawn in the frame before has no level there:
        // it keeps the one it steps to (it came into view, it did not pop).
        for (int i = 0; i < n * n; ++i)
            before[size_t(i)] =
                terrain.Patch(i).seenFrame == terrain.CullFrame() ? terrain.Patch(i).level : kNotDrawn;
        updateFrame();
        terrain.Cull();
        visible.clear();
        bool steppedAny = false;
        for (TerrainPatch* p = terrain.Visible().front(); p; p = p->next) {
            visible.push_back(p);
            uint8_t& was = before[size_t(terrain.IndexOf(*p))];
            if (was == kNotDrawn) was = p->level;
            steppedAny = steppedAny || p->level != was;
        }
        const int triangles = terrain.Render();
        if (frame < 0) continue;
        triangleSum += triangles;
        stepped.read();
        if (frame > 0) {
            long beyond = 0, atAll = 0;
            differing(stepped, last, beyond, atAll);
            const double move = 100.0 * double(beyond) / (double(stepped.width) * double(stepped.height));
            row.largestMove = std::max(row.largestMove, move);
            moveSum += move;
        }
        last = stepped;
        if (!steppedAny) continue;
        ++row.stepFrames;
        // The same view with the levels of the frame before.
        std::vector<uint8_t> now(visible.size());
        terrain.ClearVisible();
        for (size_t i = 0; i < visible.size(); ++i) {
            TerrainPatch* p = visible[i];
            now[i] = p->level;
            p->level = before[size_t(terrain.IndexOf(*p))];
        }
        std::vector<float> steppedMorph(visible.size());
        for (size_t i = 0; i < visible.size(); ++i) steppedMorph[i] = visible[i]->morph;
        for (size_t i = visible.size(); i-- > 0;) {
            terrain.UpdatePatchMorph(*visible[i]);
            // A step the morph cannot hide: coarser onto a level already on
            // its way further (the next level is passed over, or the patch
            // lags its rule), finer from a level already on its way.
            TerrainPatch* p = visible[i];
            if (now[i] > p->level && steppedMorph[i] > 0) ++row.jumpSteps;
            if (now[i] < p->level && p->morph > 0) ++row.jumpSteps;
            if (now[i] != p->level) ++row.steps;
        }
        terrain.SetVisible(visible.data(), int(visible.size()));
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        terrain.Render();
        previous.read();
        for (size_t i = 0; i < visible.size(); ++i) {
            visible[i]->level = now[i];
            terrain.UpdatePatchMorph(*visible[i]);
        }
        long beyond = 0, atAll = 0;
        differing(stepped, previous, beyond, atAll);
        if (frame == o.dumpFrame) {
            // The steps of the frame looked at, with the neighbours' levels
            // and the pixels each step changes alone.
            for (size_t i = 0; i < visible.size(); ++i) {
                TerrainPatch* p = visible[i];
                const int was = before[size_t(terrain.IndexOf(*p))];
                if (was == p->level) continue;
                const float steppedTo = p->morph;
                p->level = uint8_t(was);
                terrain.UpdatePatchMorph(*p);
                const float morphBefore = p->morph;
                terrain.SetVisible(visible.data(), int(visible.size()));
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                terrain.Render();
                Readback alone;
                alone.read();
                p->level = now[i];
                terrain.UpdatePatchMorph(*p);
                long own = 0, ownAtAll = 0;
                differing(stepped, alone, own, ownAtAll);
                std::printf("step patch %d (%d, %d): %d (morph %.3f) -> %d (morph %.3f), %ld pixels; neighbours",
                            terrain.IndexOf(*p), p->x, p->z, was, double(morphBefore), p->level, double(steppedTo),
                            own);
                for (const TerrainPatch* q : p->neighbours)
                    if (q) std::printf(" %d", q->level);
                std::printf("\n");
            }
            stepped.writePpm(std::string(s.name) + "-stepped.ppm");
            previous.writePpm(std::string(s.name) + "-previous.ppm");
        }
        const double pixels = double(stepped.width) * double(stepped.height);
        const double share = 100.0 * double(beyond) / pixels;
        shareSum += share;
        if (share > row.largest) {
            row.largest = share;
            row.largestFrame = frame;
        }
        row.largestAtAll = std::max(row.largestAtAll, 100.0 * double(atAll) / pixels);
    }
    row.meanShare = shareSum / o.frames;
    row.meanMove = o.frames > 1 ? moveSum / (o.frames - 1) : 0;
    row.meanTriangles = triangleSum / o.frames;
    return row;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--map" && hasValue) {
            o.map = std::atoi(argv[++i]);
        } else if (arg == "--patch" && hasValue) {
            o.patch = std::atoi(argv[++i]);
        } else if (arg == "--frames" && hasValue) {
            o.frames = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--speed" && hasValue) {
            o.speed = float(std::atof(argv[++i]));
        } else if (arg == "--dump" && hasValue) {
            o.dumpFrame = std::atoi(argv[++i]);
        } else if (arg == "--only" && hasValue) {
            o.only = argv[++i];
        } else if (arg == "--script" && hasValue) {
            o.script = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: bench_pop [--map 4096] [--patch 16] [--frames 400] [--speed 3] "
                         "[--only SETTING,...] [--dump FRAME] [--script MAP.csf]\n");
            return 2;
        }
    }
    if (!startup()) {
        std::fprintf(stderr, "bench_pop: the viewer did not start (run it in a prepared data folder)\n");
        return 1;
    }
    AppState.consoleVisible = false;
    AppState.camera.setViewDistance(0.5f, 1500.0f);
    if (!AppState.terrain) AppState.terrain = std::make_unique<Terrain>(AppState.camera, AppState.terrainSettings);
    Terrain& terrain = *AppState.terrain;
    if (!buildMap(terrain, o)) {
        std::fprintf(stderr, "bench_pop: could not build map %d with patch size %d\n", o.map, o.patch);
        return 1;
    }
    // One height for the whole line, clear of the highest ground under it.
    float height = 0;
    for (int frame = 0; frame < o.frames; ++frame) {
        const BenchFlightPose p = poseAt(terrain, frame, o, 0);
        height = std::max(height, terrain.HeightAt(p.x, p.z, 8));
    }
    height += 12;
    std::printf("map %d, P %d: %d frames at %.1f units a frame from (%.0f, %.0f) heading %.0f, height %.1f, "
                "window %dx%d; pop = share of the "
                "window's pixels that differ by more than %d/255 (and at all) between the previous frame's levels "
                "and the stepped ones\n",
                o.map, o.patch, o.frames, double(o.speed), double(o.startX), double(o.startZ), double(o.yawDegrees),
                double(height), AppState.camera.screenWidth,
                AppState.camera.screenHeight, kChannelTolerance);
    std::printf("%-14s %9s %9s %9s %7s %7s %9s %9s %9s %9s %9s\n", "setting", "max_pop%", "max_any%", "mean_pop%",
                "at", "frames", "tris", "steps", "jumps", "max_move%", "mean_move%");
    for (const Setting& s : settings) {
        if (!chosen(o, s.name)) continue;
        const Row r = fly(terrain, o, s, height);
        std::printf("%-14s %9.3f %9.3f %9.4f %7d %7d %9.0f %9ld %9ld %9.3f %9.4f\n", s.name, r.largest,
                    r.largestAtAll, r.meanShare, r.largestFrame, r.stepFrames, r.meanTriangles, r.steps, r.jumpSteps,
                    r.largestMove, r.meanMove);
        std::fflush(stdout);
    }
    AppState.terrain.reset();
    shutdown();
    return 0;
}
