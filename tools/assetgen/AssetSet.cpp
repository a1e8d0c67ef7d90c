/*
 * Generates the fonts, heightmaps and textures in a fixed order and writes each into the output
 * directory. Every result passes through one Writer, which logs it and remembers whether anything
 * failed, so the run carries on after an error and the final return value covers the whole set.
 * Images needed later are collected in a SheetInputs on the way, and the optional contact sheet is
 * drawn from them last, once all files have been written successfully.
 */
#include "AssetSet.h"

#include <chrono>
#include <filesystem>

#include "ContactSheet.h"
#include "FontAtlas.h"
#include "Heightmap.h"
#include "ImageFiles.h"
#include "Textures.h"

namespace assetgen {

namespace {

// Keeps references to the options and streams, so it must not outlive them. Once ok_ is false
// nothing sets it back.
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
        // The error_code overload does not throw, so a size that cannot be read affects the log
        // line only.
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

// The offset is in bytes and must point at the start of a full-size level; the default relies on
// level 0 coming first in the data.
Image decodedLevel0(const DdsContent& dds, size_t offset = 0) {
    return decompressDxt(dds.data.data() + offset, dds.width, dds.height, dds.format);
}

}  // namespace

bool generateAll(const Options& o, std::ostream& log, std::ostream& err) {
    auto start = std::chrono::steady_clock::now();
    Writer w(o, log, err);
    std::error_code ec;
    // A failure here is not reported by itself; it shows up when the files cannot be written.
    std::filesystem::create_directories(o.outDir, ec);
    log << "veln-assetgen: seed " << o.seed << ", writing into " << o.outDir << "\n";

    SheetInputs sheet;
    FontAtlas big, small;
    std::string fontError;
    // The && stops at the first failure, so fontError belongs to the atlas that failed. Neither
    // font file is written then, and the contact sheet is skipped too.
    if (buildFontAtlas(o.fontPath, {32, 512, false}, big, fontError) &&
        buildFontAtlas(o.fontPath, {16, 256, true}, small, fontError)) {
        w.report("verdana.glf", writeGlf(big, w.path("verdana.glf")));
        w.report("verdanasmall.glf", writeGlf(small, w.path("verdanasmall.glf")));
    } else {
        w.fail(fontError);
    }

    // Kept in a variable because the colour map, the blend map and the contact sheet must all
    // describe this same terrain.
    Heightmap terrain = generateHeightmap(1024, o.seed);
    w.report("terrain1024.raw", writeRaw(terrain, w.path("terrain1024.raw")));
    w.report("terrain256.raw", writeRaw(generateHeightmap(256, o.seed + 1), w.path("terrain256.raw")));
    if (o.large) w.report("terrain4096.raw", writeRaw(generateHeightmap(4096, o.seed + 2), w.path("terrain4096.raw")));

    sheet.colourMap = terrainColourMap(terrain, 1024, o.seed);
    w.report("test.tga", writeTga(sheet.colourMap, w.path("test.tga")));
    sheet.blendMap = terrainBlendMap(terrain, 1024, o.seed);
    w.report("blend.tga", writeTga(sheet.blendMap, w.path("blend.tga")));
    sheet.detail = detailNoise(256, o.seed);
    w.report("detail.tga", writeTga(sheet.detail, w.path("detail.tga")));

    DdsContent normal = makeDds2D(mipChain(waterNormals(256, o.seed)), DxtFormat::DXT1);
    w.report("normal.dds", writeDds(normal, w.path("normal.dds")));
    DdsContent sphere = makeDds2D({sphereSprite(128)}, DxtFormat::DXT5);
    w.report("sphere.dds", writeDds(sphere, w.path("sphere.dds")));
    DdsContent console = makeDds2D({consolePanel(256, o.seed)}, DxtFormat::DXT1);
    w.report("console.dds", writeDds(console, w.path("console.dds")));
    DdsContent sky = makeDdsCube(skyFaces(512, o.seed), DxtFormat::DXT1);
    w.report("sky.dds", writeDds(sky, w.path("sky.dds")));

    if (!o.contactSheet.empty() && w.ok()) {
        // The sheet shows the compressed data decoded again, so compression losses are visible in
        // it.
        sheet.waterNormals = decodedLevel0(normal);
        sheet.sphere = decodedLevel0(sphere);
        sheet.console = decodedLevel0(console);
        // Each face is a single level, so faces lie one level size apart: 512 x 512 in DXT1 is 128
        // * 128 blocks * 8 bytes = 131072 bytes.
        const size_t face = dxtLevelBytes(sky.width, sky.height, sky.format);
        for (int i = 0; i < 6; ++i) sheet.skyFaces.push_back(decodedLevel0(sky, face * i));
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
