#include "Import.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "BaseMap.h"
#include "app/AvailableMemory.h"
#include "ElevationReader.h"
#include "HeightMapping.h"
#include "MapSize.h"
#include "MemoryEstimate.h"
#include "OutputFiles.h"
#include "Progress.h"
#include "Summary.h"

namespace vimport {

namespace {

const double kSnowLineMetres = 2500.0;
const int kPreviewSize = 512;

std::string fmt(const char* format, double a = 0, double b = 0, double c = 0, double d = 0) {
    char buf[256];
    std::snprintf(buf, sizeof buf, format, a, b, c, d);
    return buf;
}

// v rounded down to three significant digits, so that a suggested factor
// really fits.
double floorSignificant(double v) {
    if (!(v > 0)) return v;
    double scale = std::pow(10.0, 2 - std::floor(std::log10(v)));
    return std::floor(v * scale) / scale;
}

int fail(std::ostream& err, const std::string& message) {
    err << "veln-import: ERROR: " << message << "\n";
    return 1;
}

// The optional outputs, painted from the finished heightmap into pending files.
struct Extras {
    std::unique_ptr<PendingFile> baseMap, preview;
};

// Every file the run writes, declared here so that one set of checks covers
// them all (see OutputFiles.h).
OutputPlan planOutputs(const ImportOptions& o, const std::string& rawOutput) {
    OutputPlan plan;
    plan.inputs = {o.rawInput.empty() ? o.input : o.rawInput};
    plan.outputs = {{o.output.empty() ? "the heightmap" : "--out", rawOutput},
                    {"--basemap", o.baseMap},
                    {"--preview", o.preview}};
    plan.overwrite = o.overwrite;
    return plan;
}

ImportSizes importSizes(const ImportOptions& o, int mapSize, const PixelWindow& window) {
    ImportSizes sizes;
    sizes.mapSize = mapSize;
    const double side = mapSize + 1;
    if (window.width < side || window.height < side)
        sizes.pixelsRead = (std::ceil(window.width) + 1) * (std::ceil(window.height) + 1);
    if (!o.baseMap.empty()) sizes.baseMapSize = o.baseMapSize ? o.baseMapSize : defaultBaseMapSize(mapSize);
    sizes.baseMapSizeGiven = o.baseMapSize != 0;
    sizes.preview = !o.preview.empty();
    return sizes;
}

bool paintExtras(const ImportOptions& o, const OutputPlan& plan, const assetgen::Heightmap& map,
                 const BaseMapStyle& style, const ProgressFn& progress, Extras& extras, std::string& error) {
    if (!o.baseMap.empty()) {
        int size = o.baseMapSize ? o.baseMapSize : defaultBaseMapSize(map.size);
        extras.baseMap = std::make_unique<PendingFile>(plan, o.baseMap);
        if (!writeTgaFile(*extras.baseMap, paintBaseMap(map, size, style, progress), error)) return false;
    }
    if (!o.preview.empty()) {
        extras.preview = std::make_unique<PendingFile>(plan, o.preview);
        ProgressFn previewProgress;
        if (progress) previewProgress = [&](const char*, double f) { progress("painting the preview", f); };
        if (!writePngFile(*extras.preview, northUp(paintBaseMap(map, kPreviewSize, style, previewProgress)), error))
            return false;
    }
    return true;
}

bool commitAll(std::initializer_list<PendingFile*> files, std::string& error) {
    for (PendingFile* f : files)
        if (f && !f->commit(error)) return false;
    return true;
}

void printTypeHint(std::ostream& out, const std::string& path) {
    std::string name = std::filesystem::path(path).filename().string();
    if (!typeableName(name))
        out << "  note: the console types only letters, digits and , - . / so rename " << name
            << " before loading it\n";
}

void printExtras(std::ostream& out, const ImportOptions& o, int mapSize) {
    if (!o.baseMap.empty()) {
        int size = o.baseMapSize ? o.baseMapSize : defaultBaseMapSize(mapSize);
        out << "  base map " << o.baseMap << " (" << size << " x " << size << " texels)\n";
        printTypeHint(out, o.baseMap);
    }
    if (!o.preview.empty()) out << "  preview " << o.preview << " (north up)\n";
}

// The viewer reads from its working directory, so the lines name the files
// as they are found there.
void printConsoleLines(std::ostream& out, const std::string& raw, int mapSize, const std::string& baseMap) {
    auto name = [](const std::string& path) { return std::filesystem::path(path).filename().string(); };
    out << "\nIn the viewer's console, with the files in its working directory:\n";
    if (!raw.empty()) out << "  " << terloadmapLine(name(raw), mapSize) << "\n";
    if (!baseMap.empty()) out << "  tersetbasemap " << name(baseMap) << "\n";
}

void printHeights(std::ostream& out, const ElevationGrid& g, const HeightMapping& m, const MappedHeights& mapped,
                  const HeightOptions& h) {
    if (g.metresKnown)
        out << fmt("  across: 1 world unit = %.3f m (the sample spacing); north is +z, east is +x\n", g.metresAcross);
    else
        out << fmt("  across: 1 world unit = %.3f pixels (ground size unknown); north is +z, east is +x\n",
                   g.metresAcross);
    if (m.samplesPerMetre <= 0)
        out << "  up: the input is flat; it lies at " << fmt("%.2f", m.offset / kSamplesPerUnit) << " world units\n";
    else if (m.fitted)
        out << fmt("  up: 1 world unit = %.3f m (fitted to the sample range)\n", m.metresPerUnitUp());
    else if (h.exaggerate != 1)
        out << fmt("  up: 1 world unit = %.3f m (true proportions exaggerated %g times)\n", m.metresPerUnitUp(),
                   h.exaggerate);
    else
        out << fmt("  up: 1 world unit = %.3f m (true proportions)\n", m.metresPerUnitUp());
    double lo = std::clamp(m.sampleOf(g.minM), 0.0, kMaxSample), hi = std::clamp(m.sampleOf(g.maxM), 0.0, kMaxSample);
    out << fmt("  heights %.2f .. %.2f m -> %.3f .. %.3f world units", g.minM, g.maxM, lo / kSamplesPerUnit,
               hi / kSamplesPerUnit)
        << fmt(" (samples %.0f .. %.0f)\n", std::round(lo), std::round(hi));
    if (m.samplesPerMetre > 0)
        out << fmt("  the water plane (8.15 world units) lies at %.2f m\n", m.metresOf(kWaterSample));
    size_t clamped = mapped.clampedLow + mapped.clampedHigh;
    out << "  filled " << g.filled << " void samples; clamped " << clamped << " samples (" << mapped.clampedLow
        << " below 0, " << mapped.clampedHigh << " above 65535)\n";
    if (clamped > 0 && !m.fitted) {
        double rangeUnits = (g.maxM - g.minM) / m.metresPerUnitUp();
        double fitting = floorSignificant(h.exaggerate * 127.99 / rangeUnits);
        out << fmt("  warning: the terrain spans %.1f world units but a heightmap holds 128;", rangeUnits)
            << (h.seaLevel ? " with --sea-level 0 m sits at 8.15 and the rest must fit around it;" : "")
            << (h.seaLevel ? std::string(" use --fit, or a smaller --exaggerate\n")
                            : fmt(" use --fit, or --exaggerate %.3g or less\n", fitting));
    }
}

int importRaster(const ImportOptions& o, std::ostream& out, std::ostream& err) {
    ProgressBar bar(err);
    ReadOptions read = o.read;
    if (o.showProgress) read.progress = bar.callback();
    // The default output's name holds the map size, so the outputs are
    // checked once the reader has chosen it, before it reads a pixel.
    OutputPlan plan;
    std::string refusal;
    read.beforeReading = [&](int mapSize, const PixelWindow& window, std::string& error) {
        plan = planOutputs(o, o.output.empty() ? defaultOutputName(o.input, mapSize) : o.output);
        if (checkOutputPlan(plan, refusal) &&
            checkImportMemory(importSizes(o, mapSize, window), availableSystemMemory(), refusal))
            return true;
        error = refusal;
        return false;
    };
    ElevationGrid grid = readElevation(o.input, read);
    if (!grid.ok) {
        bar.finish();
        return fail(err, refusal.empty() ? o.input + ": " + grid.error : refusal);
    }
    HeightMapping mapping = chooseMapping(grid.minM, grid.maxM, grid.metresAcross, grid.metresKnown, o.heights);
    assetgen::Heightmap map;
    map.size = grid.size;
    MappedHeights mapped = applyMapping(grid.metres, mapping);
    map.samples = std::move(mapped.samples);
    std::vector<float>().swap(grid.metres);

    const std::string output = o.output.empty() ? defaultOutputName(o.input, grid.size) : o.output;
    std::string error;
    PendingFile raw(plan, output);
    if (!writeRawFile(raw, map.samples, error)) {
        bar.finish();
        return fail(err, error);
    }
    BaseMapStyle style;
    if (grid.metresKnown && mapping.samplesPerMetre > 0)
        style.snowLine = float(mapping.sampleOf(kSnowLineMetres) / kSamplesPerUnit);
    Extras extras;
    bool ok = paintExtras(o, plan, map, style, read.progress, extras, error) &&
              commitAll({&raw, extras.baseMap.get(), extras.preview.get()}, error);
    bar.finish();
    if (!ok) return fail(err, error);

    out << "veln-import: " << o.input << " -> " << output << "\n";
    out << "  map size " << grid.size << ": " << grid.size + 1 << " x " << grid.size + 1 << " samples from "
        << fmt("%.6g x %.6g pixels (%.4g pixels a sample)\n", grid.window.width, grid.window.height,
               grid.pixelsPerSample);
    printHeights(out, grid, mapping, mapped, o.heights);
    for (const std::string& note : grid.notes) out << "  note: " << note << "\n";
    if (!grid.metresKnown && o.exaggerateGiven && !o.heights.fit)
        out << "  note: --exaggerate was not used: without the ground size there is no true proportion to scale\n";
    printTypeHint(out, output);
    printExtras(out, o, grid.size);
    printConsoleLines(out, output, grid.size, o.baseMap);
    return 0;
}

// The raw file's length gives N; a length that is no map's is left to
// readRawFile to explain.
bool checkRawImportMemory(const ImportOptions& o, std::string& error) {
    std::error_code ec;
    auto bytes = std::filesystem::file_size(o.rawInput, ec);
    auto side = (unsigned long long)std::llround(std::sqrt(double(bytes / 2)));
    if (ec || side < 3 || side * side * 2 != bytes) return true;
    ImportSizes sizes;
    sizes.fromRawFile = true;
    sizes.mapSize = int(side - 1);
    if (!o.baseMap.empty()) sizes.baseMapSize = o.baseMapSize ? o.baseMapSize : defaultBaseMapSize(sizes.mapSize);
    sizes.preview = !o.preview.empty();
    return checkImportMemory(sizes, availableSystemMemory(), error);
}

int baseMapFromRaw(const ImportOptions& o, std::ostream& out, std::ostream& err) {
    std::string error;
    if (o.read.size != 0 && chooseMapSize(0, o.read.size, error) == 0) return fail(err, o.rawInput + ": " + error);
    OutputPlan plan = planOutputs(o, "");
    if (!checkOutputPlan(plan, error) || !checkRawImportMemory(o, error)) return fail(err, error);
    assetgen::Heightmap map;
    if (!readRawFile(o.rawInput, o.read.size, map, error)) return fail(err, error);
    ProgressBar bar(err);
    Extras extras;
    bool ok = paintExtras(o, plan, map, BaseMapStyle{}, o.showProgress ? bar.callback() : ProgressFn{}, extras, error) &&
              commitAll({extras.baseMap.get(), extras.preview.get()}, error);
    bar.finish();
    if (!ok) return fail(err, error);
    out << "veln-import: base map for " << o.rawInput << " (map size " << map.size << ")\n";
    printExtras(out, o, map.size);
    printConsoleLines(out, o.rawInput, map.size, o.baseMap);
    return 0;
}

}  // namespace

int runImport(const ImportOptions& options, std::ostream& out, std::ostream& err) {
    return options.rawInput.empty() ? importRaster(options, out, err) : baseMapFromRaw(options, out, err);
}

int runImportCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    ImportOptions options;
    bool help = false;
    std::string error;
    if (!parseArgs(args, options, help, error)) {
        err << "veln-import: ERROR: " << error << "\n\n" << kUsage;
        return 2;
    }
    if (help) {
        out << kUsage;
        return 0;
    }
    return runImport(options, out, err);
}

}  // namespace vimport
