/*
 * Generates the whole set of asset files from one seed, with independent jobs running side by side
 * on threads. Each job writes its own files and leaves its result flags and data in locals of
 * generateAll; once all threads have joined, Writer turns those flags into log lines in a fixed
 * order and collects the overall success. The optional contact sheet comes last, built from the
 * data the jobs left behind.
 */
#include "AssetSet.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

#include "ContactSheet.h"
#include "FontAtlas.h"
#include "Heightmap.h"
#include "ImageFiles.h"
#include "Textures.h"

namespace assetgen {

namespace {

// Turns results into messages and one success flag that, once false, stays false. Jobs share it
// only for path(), which just reads the options; report() and fail() change ok_ and write to the
// streams without a lock, so they belong on the calling thread after the jobs have joined.
class Writer {
public:
    Writer(const Options& o, std::ostream& log, std::ostream& err) : options_(o), log_(log), err_(err) {}

    std::string path(const std::string& name) const { return (std::filesystem::path(options_.outDir) / name).string(); }

    // Reports one written file; remembers a failure without stopping, so one
    // bad file does not hide the others.
    void report(const std::string& name, bool ok) {
        if (!ok) {
            err_ << "veln-assetgen: cannot write " << path(name) << "\n";
            ok_ = false;
            return;
        }
        // The error_code overload keeps a failed size query from throwing.
        std::error_code ec;
        auto bytes = std::filesystem::file_size(path(name), ec);
        log_ << "  " << name << " (" << bytes << " bytes)\n";
    }
    void fail(const std::string& message) {
        err_ << "veln-assetgen: " << message << "\n";
        ok_ = false;
    }
    bool ok() const { return ok_; }

private:
    const Options& options_;
    std::ostream& log_;
    std::ostream& err_;
    bool ok_ = true;
};

// `offset` is in bytes. Level 0 comes first in the data, so the default offset skips any smaller
// mip levels that follow it.
Image decodedLevel0(const DdsContent& dds, size_t offset = 0) {
    return decompressDxt(dds.data.data() + offset, dds.width, dds.height, dds.format);
}

// Runs every job at once on threads of their own (one that cannot be
// started runs on this thread) and returns when all are done.
void runTogether(const std::vector<std::function<void()>>& jobs) {
    std::vector<std::thread> threads;
    for (size_t i = 1; i < jobs.size(); ++i) {
        try {
            threads.emplace_back(jobs[i]);
        } catch (const std::system_error&) {
            // Runs to its end here before the remaining jobs get their threads, so the work is
            // delayed but not lost.
            jobs[i]();
        }
    }
    // The first job uses the calling thread, after the others have started. Jobs must not throw:
    // an exception leaving a thread's function ends the program.
    if (!jobs.empty()) jobs[0]();
    for (std::thread& t : threads) t.join();
}

}  // namespace

bool generateAll(const Options& o, std::ostream& log, std::ostream& err) {
    auto start = std::chrono::steady_clock::now();
    Writer w(o, log, err);
    std::error_code ec;
    // A failure here is not reported by itself; it shows up when the files cannot be written.
    std::filesystem::create_directories(o.outDir, ec);
    log << "veln-assetgen: seed " << o.seed << ", writing into " << o.outDir << "\n";

    // The files depend on nothing but the seed and one another's inputs, so
    // they are made side by side (the set took 1.8 s on one thread, the time
    // a first run.sh waited for it); each is reported afterwards, in the
    // order they always were.
    SheetInputs sheet;
    // The jobs capture these locals by reference, which holds because runTogether joins every
    // thread before it returns. No two concurrent jobs write the same variable, so no lock is
    // needed.
    FontAtlas big, small;
    std::string fontError;
    bool fontsBuilt = false, bigWritten = false, smallWritten = false;
    Heightmap terrain;
    bool rawWritten[3] = {}, colourWritten = false, blendWritten = false, detailWritten = false;
    DdsContent normal, sphere, console, sky;
    bool normalWritten = false, sphereWritten = false, consoleWritten = false, skyWritten = false;
    std::vector<std::function<void()>> jobs = {
        // The longest first, on this thread.
        [&] {
            // Must be complete before the three nested jobs start, since they all read it at once.
            terrain = generateHeightmap(1024, o.seed);
            runTogether({[&] {
                             sheet.colourMap = terrainColourMap(terrain, 1024, o.seed);
                             colourWritten = writeTga(sheet.colourMap, w.path("test.tga"));
                         },
                         [&] {
                             sheet.blendMap = terrainBlendMap(terrain, 1024, o.seed);
                             blendWritten = writeTga(sheet.blendMap, w.path("blend.tga"));
                         },
                         [&] { rawWritten[0] = writeRaw(terrain, w.path("terrain1024.raw")); }});
        },
        [&] {
            // The && stops at the first failure, so fontError keeps that font's message and
            // neither .glf file is written.
            fontsBuilt = buildFontAtlas(o.fontPath, {32, 512, false}, big, fontError) &&
                         buildFontAtlas(o.fontPath, {16, 256, true}, small, fontError);
            if (!fontsBuilt) return;
            bigWritten = writeGlf(big, w.path("verdana.glf"));
            smallWritten = writeGlf(small, w.path("verdanasmall.glf"));
        },
        [&] { rawWritten[1] = writeRaw(generateHeightmap(256, o.seed + 1), w.path("terrain256.raw")); },
        [&] {
            sheet.detail = detailNoise(256, o.seed);
            detailWritten = writeTga(sheet.detail, w.path("detail.tga"));
        },
        [&] {
            normal = makeDds2D(mipChain(waterNormals(256, o.seed)), DxtFormat::DXT1);
            normalWritten = writeDds(normal, w.path("normal.dds"));
            sphere = makeDds2D({sphereSprite(128)}, DxtFormat::DXT5);
            sphereWritten = writeDds(sphere, w.path("sphere.dds"));
            console = makeDds2D({consolePanel(256, o.seed)}, DxtFormat::DXT1);
            consoleWritten = writeDds(console, w.path("console.dds"));
        },
        [&] {
            sky = makeDdsCube(skyFaces(512, o.seed), DxtFormat::DXT1);
            skyWritten = writeDds(sky, w.path("sky.dds"));
        },
    };
    // Each heightmap size has its own seed: o.seed for 1024, + 1 for 256 and + 2 for 4096.
    if (o.large)
        jobs.push_back([&] { rawWritten[2] = writeRaw(generateHeightmap(4096, o.seed + 2), w.path("terrain4096.raw")); });
    runTogether(jobs);

    if (fontsBuilt) {
        w.report("verdana.glf", bigWritten);
        w.report("verdanasmall.glf", smallWritten);
    } else {
        w.fail(fontError);
    }
    w.report("terrain1024.raw", rawWritten[0]);
    w.report("terrain256.raw", rawWritten[1]);
    if (o.large) w.report("terrain4096.raw", rawWritten[2]);
    w.report("test.tga", colourWritten);
    w.report("blend.tga", blendWritten);
    w.report("detail.tga", detailWritten);
    w.report("normal.dds", normalWritten);
    w.report("sphere.dds", sphereWritten);
    w.report("console.dds", consoleWritten);
    w.report("sky.dds", skyWritten);

    // Skipped after any failure, so the sheet is never drawn from missing fonts.
    if (!o.contactSheet.empty() && w.ok()) {
        sheet.waterNormals = decodedLevel0(normal);
        sheet.sphere = decodedLevel0(sphere);
        sheet.console = decodedLevel0(console);
        // The cube holds one level per face, so a face's size is also the stride: 512 x 512 in
        // DXT1 is 128 * 128 blocks of 8 bytes, 131072 bytes, and face 5 starts at 655360.
        const size_t face = dxtLevelBytes(sky.width, sky.height, sky.format);
        for (int i = 0; i < 6; ++i) sheet.skyFaces.push_back(decodedLevel0(sky, face * i));
        // The sheet borrows these three by pointer; they must outlive the writeContactSheet call.
        sheet.heightmap = &terrain;
        sheet.bigFont = &big;
        sheet.smallFont = &small;
        std::string error;
        if (writeContactSheet(sheet, o.contactSheet, error))
            log << "  contact sheet " << o.contactSheet << "\n";
        else
            w.fail("cannot write contact sheet " + o.contactSheet + ": " + error);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    log << "veln-assetgen: done in " << seconds << " s\n";
    return w.ok();
}

}  // namespace assetgen
