#include "Import.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>

#include "BaseMap.h"
#include "ColourRecord.h"
#include "base/AvailableMemory.h"
#include "Drape.h"
#include "FirstView.h"
#include "Georeference.h"
#include "StartScript.h"
#include "ElevationReader.h"
#include "FileChecks.h"
#include "HeightMapping.h"
#include "MapSize.h"
#include "MemoryEstimate.h"
#include "OutputFiles.h"
#include "Progress.h"
#include "Summary.h"
#include "TempFiles.h"
#include "GivenWater.h"
#include "WaterOutputs.h"

namespace vimport {

namespace {

const double kSnowLineMetres = 2500.0;
const int kPreviewSize = 512;
const double kWaterWarning = 0.05;  // share of the map under water that earns a warning
const double kViewerFarDistance = 5000;  // the viewer's far distance at start-up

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
    // One line for each input a mosaic cannot take.
    std::istringstream lines(message);
    for (std::string line; std::getline(lines, line);) err << "veln-import: ERROR: " << line << "\n";
    return 1;
}

std::string fileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// NAME.ext beside the heightmap NAME.raw (any other name gets .ext added).
std::string beside(const std::string& raw, const char* extension) {
    std::filesystem::path p(raw);
    if (p.extension() == ".raw") p.replace_extension(extension);
    else p += extension;
    return p.string();
}

// Every file one run writes: each is complete under its temporary name
// before the first is renamed into place.
struct Outputs {
    std::unique_ptr<PendingFile> raw, placement, script, baseMap, preview, mask, water;
    bool commit(std::string& error) {
        for (auto* f : {&raw, &placement, &script, &baseMap, &preview, &mask, &water}) {
            if (!*f) continue;
            if (!(*f)->commit(error)) return false;
        }
        return true;
    }
};

// Every file the run writes, declared here so that one set of checks covers
// them all (see OutputFiles.h). A raster import writes the heightmap, its
// georeferencing, its start script and its base map side by side; --raw
// writes the start script beside the heightmap it reads.
struct PlannedNames {
    std::string raw, placement, script, baseMap, mask, water;
};

PlannedNames plannedNames(const ImportOptions& o, const std::string& rawOutput) {
    PlannedNames n;
    if (o.rawInput.empty()) {
        n.raw = rawOutput;
        n.placement = beside(rawOutput, ".vrt");
        n.script = beside(rawOutput, ".csf");
        n.baseMap = o.baseMap.empty() ? beside(rawOutput, ".tga") : o.baseMap;
        n.mask = beside(rawOutput, ".mask");
        n.water = beside(rawOutput, ".water");
    } else {
        n.script = beside(o.rawInput, ".csf");
        n.baseMap = o.baseMap;
    }
    return n;
}

// The rasters one import reads: the input, those given after it, or a
// folder's. A single input is looked at by the reader itself.
bool inputRasters(const ImportOptions& o, InputList& list, std::string& error) {
    std::error_code ec;
    if (o.moreInputs.empty() && !std::filesystem::is_directory(o.input, ec)) {
        list = InputList{};
        list.paths = {o.input};
        return true;
    }
    return listInputs(o.input, o.moreInputs, list, error);
}

// Every file the inputs name, those that cannot be read included: no output
// may replace one.
std::vector<std::string> namedInputs(const InputList& list) {
    std::vector<std::string> files = list.paths;
    for (const InputProblem& p : list.bad) files.push_back(p.path);
    return files;
}

std::string readError(const ImportOptions& o, const ElevationGrid& grid) {
    return grid.errorNamesFile ? grid.error : o.input + ": " + grid.error;
}

OutputPlan planOutputs(const ImportOptions& o, const PlannedNames& n, const std::vector<std::string>& rasters = {}) {
    OutputPlan plan;
    plan.inputs = {o.rawInput.empty() ? o.input : o.rawInput};
    for (const std::string& r : rasters)
        if (r != o.input) plan.inputs.push_back(r);
    if (!o.colours.empty()) plan.inputs.push_back(o.colours);
    if (!o.drape.empty()) plan.inputs.push_back(o.drape);
    if (!o.water.empty()) plan.inputs.push_back(o.water);
    plan.outputs = {{o.output.empty() ? "the heightmap" : "--out", n.raw},
                    {"the georeferencing file", n.placement},
                    {"the start script", n.script},
                    {o.baseMap.empty() ? "the base map" : "--basemap", n.baseMap},
                    {"--preview", o.preview},
                    {"the data mask", n.mask},
                    {"the water file", n.water}};
    plan.overwrite = o.overwrite;
    return plan;
}

// The viewer picks a texture's loader by the name's ending, so TGA bytes
// under any other name would be refused there. Checked after the plan, whose
// refusals (an output that names an input) say more.
bool checkBaseMapName(const ImportOptions& o, std::string& error) {
    std::string end = o.baseMap.size() >= 4 ? o.baseMap.substr(o.baseMap.size() - 4) : "";
    for (char& c : end) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (o.baseMap.empty() || end == ".tga") return true;
    error = "--basemap writes a TGA file and the viewer knows one by its name: give a name ending in .tga, not '" +
            o.baseMap + "' (--preview writes a PNG)";
    return false;
}

// The room left under the tightest of the machine's free memory, the
// control group's limit and the address-space limit, which the refusal names.
bool checkMemory(const ImportSizes& sizes, std::string& error) {
    const MemoryRoom room = memoryRoom();
    return checkImportMemory(sizes, room.bytes, error,
                             room.limit == MemoryLimit::System ? nullptr : memoryLimitName(room.limit));
}

ImportSizes importSizes(const ImportOptions& o, int mapSize, const PixelWindow& window) {
    ImportSizes sizes;
    sizes.mapSize = mapSize;
    const double side = mapSize + 1;
    const double windowPixels = (std::ceil(window.width) + 1) * (std::ceil(window.height) + 1);
    if (window.width < side || window.height < side) sizes.pixelsRead = windowPixels;
    sizes.windowPixels = windowPixels;
    sizes.baseMapSize = o.baseMapSize ? o.baseMapSize : defaultBaseMapSize(mapSize);
    sizes.baseMapSizeGiven = o.baseMapSize != 0;
    sizes.preview = !o.preview.empty();
    sizes.drape = !o.drape.empty();
    return sizes;
}

// Whether a run at this map size fits in the memory free: the default size
// is the largest that does.
std::function<bool(int, const PixelWindow&)> fitsMemory(const ImportOptions& o) {
    return [&o](int mapSize, const PixelWindow& window) {
        std::string ignored;
        return checkImportMemory(importSizes(o, mapSize, window), availableSystemMemory(), ignored);
    };
}

bool readSmallTextFile(const std::string& path, std::string& text, std::string& error) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = path + (std::filesystem::exists(path, ec) ? ": is not a regular file" : ": cannot open: no such file");
        return false;
    }
    if (std::filesystem::file_size(path, ec) > (1u << 20)) {
        error = path + ": is over 1 MB; a colour ramp is a few lines of text";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    if (!in.good() && !in.eof()) {
        error = path + ": cannot read";
        return false;
    }
    text = all.str();
    return true;
}

// The base map (and its north-up preview) as the options ask: painted by
// kind of ground or by a colour ramp, or an image draped over the map.
// `drapeCovered` is the share of the base map the drape covers; a drape that
// covers none of it fails the run, since the picture would not be the one
// asked for.
bool makeBaseMaps(const ImportOptions& o, const assetgen::Heightmap& map, const BaseMapStyle& style,
                  const MapPlacement& placement, const OutputPlan& plan, const std::string& baseMapPath,
                  const ProgressFn& progress, Outputs& files, double& drapeCovered, std::string& error) {
    bool first = true;
    auto picture = [&](int size, const ProgressFn& report, assetgen::Image& image) {
        image = paintBaseMap(map, size, style, report);
        if (o.drape.empty()) return true;
        double covered = 0;
        if (!drapeImage(o.drape, placement, image, covered, error)) return false;
        if (first) drapeCovered = covered;
        first = false;
        if (covered > 0) return true;
        error = o.drape + ": covers none of the map (its area lies elsewhere); nothing was draped";
        return false;
    };
    assetgen::Image image;
    if (!baseMapPath.empty()) {
        int size = o.baseMapSize ? o.baseMapSize : defaultBaseMapSize(map.size);
        files.baseMap = std::make_unique<PendingFile>(plan, baseMapPath);
        if (!picture(size, progress, image) || !writeTgaFile(*files.baseMap, image, error)) return false;
    }
    if (!o.preview.empty()) {
        files.preview = std::make_unique<PendingFile>(plan, o.preview);
        ProgressFn previewProgress;
        if (progress) previewProgress = [&](const char*, double f) { progress("painting the preview", f); };
        if (!picture(kPreviewSize, previewProgress, image) || !writePngFile(*files.preview, northUp(image), error))
            return false;
    }
    return true;
}

// `name` as the console would have to type it (as the start script names it).
void warnUntypeable(std::ostream& out, const std::string& name, const char* what) {
    std::string why = whyUntypeable(name);
    if (!why.empty())
        out << "  warning: the console cannot type the " << what << " name " << name << ": " << why
            << "; rename it (and the lines that name it) before loading it\n";
}

void printExtras(std::ostream& out, const ImportOptions& o, const std::string& baseMap, const StartScript& script,
                 int mapSize, double drapeCovered = 1) {
    if (!baseMap.empty()) {
        int size = o.baseMapSize ? o.baseMapSize : defaultBaseMapSize(mapSize);
        out << "  base map " << baseMap << " (" << size << " x " << size << " texels";
        if (!o.drape.empty() && drapeCovered < 1)
            out << ", " << o.drape << " draped over " << fmt("%.1f", drapeCovered * 100)
                << " % of it; the rest keeps the painted colours";
        else if (!o.drape.empty()) out << ", " << o.drape << " draped over the map";
        else if (!o.colours.empty()) out << ", coloured by " << o.colours;
        out << ")\n";
        warnUntypeable(out, script.baseMap, "base map");
    }
    if (!o.preview.empty()) out << "  preview " << o.preview << " (north up)\n";
    for (const std::string& track : script.tracks) {
        out << "  tracks " << track << " (loaded by the start script)\n";
        warnUntypeable(out, track, "track file");
    }
}

// The viewer reads from its working directory, so the lines name the files
// as they are found there; the last line is the one to type.
void printStart(std::ostream& out, const std::string& scriptPath, const std::string& scriptText) {
    std::string name = std::filesystem::path(scriptPath).stem().string();
    out << "\nThe start script " << scriptPath << " runs:\n";
    std::istringstream lines(scriptText);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#') out << "  " << line << "\n";
    out << "In the viewer's console, with the files in its working directory, type:\n";
    out << "script " << name << "\n";
}

void printHeights(std::ostream& out, const ElevationGrid& g, const HeightMapping& m, const MappedHeights& mapped,
                  const HeightOptions& h) {
    if (g.metresKnown)
        out << fmt("  across: 1 world unit = %.3f m (the sample spacing); north is +z, east is +x\n", g.metresAcross);
    else
        out << fmt("  across: 1 world unit = %.3f pixels (ground size unknown); north is +z, east is +x\n",
                   g.metresAcross);
    if (m.samplesPerMetre <= 0)
        out << "  up: the input is flat; it lies at " << fmt("%.2f", m.worldHeight(m.offset)) << " world units\n";
    else if (m.fitted)
        out << fmt("  up: 1 world unit = %.3f m (fitted to the sample range)\n", m.metresPerUnitUp());
    else if (h.exaggerate != 1)
        out << fmt("  up: 1 world unit = %.3f m (true proportions exaggerated %g times)\n", m.metresPerUnitUp(),
                   h.exaggerate);
    else
        out << fmt("  up: 1 world unit = %.3f m (true proportions)\n", m.metresPerUnitUp());
    if (m.samplesPerMetre > 0)
        out << fmt("  height step %.4g m (%.4g samples a metre); the viewer's vertical scale is %.6g", 1 / m.samplesPerMetre,
                   m.samplesPerMetre, m.verticalScale)
            << " (tersetverticalscale)\n";
    double lo = std::clamp(m.sampleOf(g.minM), 0.0, kMaxSample), hi = std::clamp(m.sampleOf(g.maxM), 0.0, kMaxSample);
    out << fmt("  heights %.2f .. %.2f m -> %.3f .. %.3f world units", g.minM, g.maxM, m.worldHeight(lo),
               m.worldHeight(hi))
        << fmt(" (samples %.0f .. %.0f)\n", std::round(lo), std::round(hi));
    if (m.samplesPerMetre > 0)
        out << fmt("  the water plane (%.2f world units) lies at %.2f m", m.upInWorld().water, m.metresOf(kWaterSample))
            << (h.seaLevel ? " (sea level: 0 m and below lie under it)\n" : " (the lowest point is at height 0)\n");
    if (m.seaFloorSample >= 0)
        out << fmt("  sea floor: ground at 0 m and below lies at least %.1f world units (%.0f m) under the water plane",
                   m.worldHeight(kWaterSample) - m.worldHeight(m.seaFloorSample),
                   m.metresOf(kWaterSample) - m.metresOf(m.seaFloorSample))
            << " from " << kSeaShelfSamples << " samples out from the land, on a shelf rising to the shore,"
            << " so that the water covers it at any distance\n";
    size_t clamped = mapped.clampedLow + mapped.clampedHigh;
    out << "  filled " << g.filled << " void samples; clamped " << clamped << " samples (" << mapped.clampedLow
        << " below 0, " << mapped.clampedHigh << " above 65535)\n";
    if (g.seaVoids > 0)
        out << "  made " << g.seaVoids
            << " void samples sea: their voids touch the data's edge (--voids fill fills them as land instead)\n";
    if (g.outsideSamples > 0)
        out << "  outside the data: " << g.outsideSamples << " samples of the square map lie beyond the raster"
            << (g.heightsInMetres ? "; they lie at 0 m" : "; they are flat at its lowest height")
            << ", grey in the base map, not terrain: the viewer draws neither ground nor water there\n";
    if (clamped > 0 && !m.fitted) {
        double rangeUnits = (g.maxM - g.minM) / m.metresPerUnitUp();
        double fitting = floorSignificant(h.exaggerate * 127.99 / rangeUnits);
        out << fmt("  warning: the terrain spans %.1f world units but a heightmap holds 128;", rangeUnits)
            << (h.seaLevel
                    ? fmt(" with sea level 0 m sits at %.2f and the rest must fit around it;", m.upInWorld().water)
                    : std::string())
            << (h.seaLevel ? std::string(" use --fit, --lowest-at-zero or a smaller --exaggerate\n")
                            : fmt(" use --fit, or --exaggerate %.3g or less\n", fitting));
    }
}

// The data's samples under the water plane, as shares of the data (the part
// of the map outside it is sea floor by design, not a choice of where 0 m
// goes): the sea, joined through other such samples to the map's edge or to
// the part outside the data, and basins, closed in by ground above the water.
struct UnderWater {
    double all = 0, sea = 0, basins = 0;
};

UnderWater underWater(const std::vector<uint16_t>& samples, const std::vector<uint8_t>& outside, int side) {
    UnderWater w;
    const bool masked = outside.size() == samples.size();
    auto isOutside = [&](size_t i) { return masked && outside[i]; };
    auto passable = [&](size_t i) { return samples[i] < kWaterSample || isOutside(i); };
    // Scanline flood fill from every passable sample on the map's border or
    // outside the data: a stack of runs, not of samples.
    std::vector<uint8_t> reached(samples.size(), 0);
    std::vector<std::pair<int, int>> seeds;
    auto fill = [&](int x0, int z0) {
        seeds.push_back({x0, z0});
        while (!seeds.empty()) {
            auto [x, z] = seeds.back();
            seeds.pop_back();
            const size_t row = size_t(z) * side;
            if (reached[row + x] || !passable(row + x)) continue;
            int left = x, right = x;
            while (left > 0 && !reached[row + left - 1] && passable(row + left - 1)) --left;
            while (right < side - 1 && !reached[row + right + 1] && passable(row + right + 1)) ++right;
            for (int i = left; i <= right; ++i) reached[row + i] = 1;
            for (int nz : {z - 1, z + 1}) {
                if (nz < 0 || nz >= side) continue;
                const size_t next = size_t(nz) * side;
                for (int i = left; i <= right; ++i)
                    if (!reached[next + i] && passable(next + i) && (i == left || !passable(next + i - 1)))
                        seeds.push_back({i, nz});
            }
        }
    };
    for (int z = 0; z < side; ++z)
        for (int x = 0; x < side; ++x) {
            const size_t i = size_t(z) * side + x;
            const bool border = x == 0 || z == 0 || x == side - 1 || z == side - 1;
            if ((border || isOutside(i)) && !reached[i] && passable(i)) fill(x, z);
        }
    size_t data = 0, under = 0, sea = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (isOutside(i)) continue;
        ++data;
        if (samples[i] >= kWaterSample) continue;
        ++under;
        sea += reached[i];
    }
    if (data == 0) return w;
    w.all = double(under) / double(data);
    w.sea = double(sea) / double(data);
    w.basins = double(under - sea) / double(data);
    return w;
}

// A coast's sea under the water is what sea level is for: only ground below
// 0 m closed in by land (a basin below sea level, or heights on another
// datum) earns the warning, and only there is the lowest point at height 0 the
// way out.
void warnWater(std::ostream& out, const UnderWater& w, const HeightOptions& h) {
    if (!h.seaLevel) {
        if (w.all > kWaterWarning)
            out << fmt("  warning: %.1f %% of the map lies under the water plane", w.all * 100)
                << "; --sea-level puts 0 m at the water instead\n";
        return;
    }
    if (w.sea > kWaterWarning)
        out << fmt("  note: %.1f %% of the map is sea (ground at 0 m and below, joined to the raster's edge),",
                   w.sea * 100)
            << " drawn under the water\n";
    if (w.basins > kWaterWarning)
        out << fmt("  warning: %.1f %% of the map lies below 0 m away from the sea, closed in by higher ground,",
                   w.basins * 100)
            << " and is drawn under the water; if the raster's heights are not above sea level,"
            << " --lowest-at-zero puts the lowest point at height 0 instead\n";
}

// True proportions that no step within 0 .. 65535 lets the viewer show:
// the line says what would.
std::string refuseVerticalScale(const ImportOptions& o, const ElevationGrid& g, const HeightMapping& m,
                                const HeightOptions& h) {
    const double fits = floorSignificant(h.exaggerate * kMostVerticalScale / m.verticalScale);
    return readError(o, ElevationGrid{}) +
           fmt("heights %.6g .. %.6g m on samples %.4g m apart stand taller in true proportions than the viewer shows:",
               g.minM, g.maxM, g.metresAcross) +
           fmt(" they need a vertical scale of %.6g, and tersetverticalscale takes at most %.0f;", m.verticalScale,
               kMostVerticalScale) +
           fmt(" give --exaggerate %.3g or less, or --fit (or --pixel-size, if the samples are not %.4g m apart)",
               fits, g.metresAcross);
}

MapPlacement placementOf(const ElevationGrid& g, const HeightMapping& m, const std::vector<uint16_t>& samples,
                         const std::string& raw) {
    MapPlacement p;
    p.rawFileName = fileName(raw);
    p.mapSize = g.size;
    p.placed = g.placed;
    std::copy(g.geoTransform, g.geoTransform + 6, p.geoTransform);
    p.srsWkt = g.srsWkt;
    p.axisMapping = g.srsAxisMapping;
    // With the ground size known (--pixel-size) the heights are taken as
    // metres for the true proportions, so the VRT says metres too.
    p.metres = g.heightsInMetres || g.metresKnown;
    if (m.samplesPerMetre > 0) {
        p.scale = 1 / m.samplesPerMetre;
        p.offset = m.base - m.offset / m.samplesPerMetre;
    } else {
        p.scale = 1;  // flat: every sample holds the one height
        p.offset = g.minM - samples.front();
    }
    return p;
}

std::optional<GroundMetres> groundMetres(const ElevationGrid& g, const HeightMapping& m, const MapPlacement& p,
                                         bool forRamp) {
    if (!forRamp && !(g.metresKnown && g.heightsInMetres && m.samplesPerMetre > 0)) return std::nullopt;
    GroundMetres gm;
    gm.across = g.metresAcross;
    gm.perSample = m.samplesPerMetre > 0 ? p.scale : 0;
    gm.atZero = m.samplesPerMetre > 0 ? p.offset : g.minM;
    if (g.latitudeKnown) gm.latitude = g.latitude;
    gm.massElevation = g.meanM;
    return gm;
}

// A file as the start script names it: the viewer runs the script with the
// script's folder as its working directory, so from there.
std::string nameFromScript(const std::string& scriptPath, const std::string& file) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path folder = fs::absolute(scriptPath, ec).parent_path().lexically_normal();
    const fs::path target = fs::absolute(file, ec).lexically_normal();
    const fs::path relative = target.lexically_relative(folder);
    return relative.empty() ? target.string() : relative.string();
}

// The base map is the data look's alone: neither a ramp nor a photograph
// takes any of it.
bool dataLookOnly(const ImportOptions& o) { return o.look == Look::Data && o.colours.empty() && o.drape.empty(); }

// The far distance the start script leaves the camera with: the whole map
// within it from any point of it.
double farDistanceFor(int mapSize) { return std::max(kViewerFarDistance, mapSize * 1.5); }

StartScript startScript(const std::string& source, const assetgen::Heightmap& map, const std::string& scriptPath,
                        const std::string& raw, const std::string& baseMap, const std::vector<std::string>& tracks,
                        double metresAcross,
                        const HeightMapping& heights = {}, const std::vector<uint8_t>* outside = nullptr,
                        double lightHeading = NAN) {
    StartScript s;
    s.verticalScale = heights.verticalScale;
    s.source = source;
    s.heightmap = nameFromScript(scriptPath, raw);
    s.baseMap = baseMap.empty() ? "" : nameFromScript(scriptPath, baseMap);
    for (const std::string& track : tracks) s.tracks.push_back(nameFromScript(scriptPath, track));
    s.mapSize = map.size;
    s.pose = frameRelief(map, heights.verticalScale, metresAcross, outside, lightHeading);
    s.fogDensity = fogDensity(map, s.pose, metresAcross);
    s.moveSpeed = moveSpeed(map.size, metresAcross);
    s.water = std::any_of(map.samples.begin(), map.samples.end(), [](uint16_t v) { return v < kWaterSample; });
    if (farDistanceFor(map.size) > kViewerFarDistance) s.farDistance = farDistanceFor(map.size);
    return s;
}

int importRaster(const ImportOptions& o, std::ostream& out, std::ostream& err) {
    ProgressBar bar(err);
    ReadOptions read = o.read;
    if (o.showProgress) read.progress = bar.callback();
    // The default output's name holds the map size, so the outputs are
    // checked once the reader has chosen it, before it reads a pixel.
    OutputPlan plan;
    PlannedNames names;
    std::string refusal;
    InputList inputs;
    FolderListings listings;
    if (!inputRasters(o, inputs, refusal)) return fail(err, refusal);
    const std::vector<std::string> rasters = namedInputs(inputs);
    read.fitsMemory = fitsMemory(o);
    read.beforeReading = [&](int mapSize, const PixelWindow& window, std::string& error) {
        names = plannedNames(o, o.output.empty() ? defaultOutputName(o.input, mapSize) : o.output);
        plan = planOutputs(o, names, rasters);
        if (checkOutputPlan(plan, refusal) && checkBaseMapName(o, refusal) &&
            checkMemory(importSizes(o, mapSize, window), refusal))
            return true;
        error = refusal;
        return false;
    };
    std::string error;
    std::string rampText;
    if (!o.colours.empty() && !readSmallTextFile(o.colours, rampText, error)) return fail(err, error);
    // A drape that cannot be used stops the run before the map is read.
    if (!o.drape.empty() && !checkDrapeImage(o.drape, error)) return fail(err, error);
    if (!o.water.empty() && !checkGivenWater(o.water, error)) return fail(err, error);
    ElevationGrid grid = readElevation(inputs, read);
    if (!grid.ok) {
        bar.finish();
        return fail(err, refusal.empty() ? readError(o, grid) : refusal);
    }
    HeightOptions heights = o.heights;
    heights.seaLevel = o.seaLevel == SeaLevelChoice::SeaLevel ||
                       (o.seaLevel == SeaLevelChoice::Automatic && grid.heightsInMetres);
    HeightMapping mapping = chooseMapping(grid.minM, grid.maxM, grid.metresAcross, grid.metresKnown, heights);
    // No floor is laid under the sea: the viewer draws the water over the
    // map's own water only (NAME.water), over the ground at its true height,
    // and a sea stored as nodata lies flat at 0 m under it.
    if (!mapping.fitted && mapping.verticalScale > kMostVerticalScale * (1 + 1e-6)) {
        bar.finish();
        return fail(err, refuseVerticalScale(o, grid, mapping, heights));
    }
    assetgen::Heightmap map;
    map.size = grid.size;
    // The water is found from the heights in metres, before the samples
    // are made (less memory at once).
    WaterOutputs water;
    if (!waterOutputs(grid, heights.seaLevel, o.water, water, error)) {
        bar.finish();
        return fail(err, error);
    }
    grid.flats = FlatHeights{};
    MappedHeights mapped = applyMapping(grid.metres, mapping, grid.size + 1);
    map.samples = std::move(mapped.samples);
    std::vector<float>().swap(grid.metres);

    const std::string output = names.raw;
    const std::string baseMapPath = names.baseMap;
    MapPlacement placement = placementOf(grid, mapping, map.samples, output);
    placement.maskFileName = fileName(names.mask);
    ColourRamp ramp;
    if (!o.colours.empty() && !parseColourRamp(rampText, grid.minM, grid.maxM, ramp, error)) {
        bar.finish();
        return fail(err, o.colours + ": " + error);
    }
    BaseMapStyle style;
    style.look = o.look;
    style.verticalScale = float(mapping.verticalScale);
    style.outside = &grid.outside;
    style.lakes = &water.lakeSamples;
    style.metres = groundMetres(grid, mapping, placement, !o.colours.empty());
    if (!o.colours.empty()) style.ramp = &ramp;
    if (grid.metresKnown && mapping.samplesPerMetre > 0)
        style.snowLine = float(mapping.sampleOf(kSnowLineMetres) / kSamplesPerUnit);
    ColourChoice colours;
    colours.drape = !o.drape.empty();
    colours.ramp = style.ramp;
    colours.minMetres = grid.minM;
    colours.maxMetres = grid.maxM;
    colours.lakes = water.water.lakes() > 0;
    placement.colours = MapColours::itemsOf(colourRecord(map, style, placement, colours));
    StartScript script = startScript(o.input, map, names.script, output, baseMapPath, o.tracks,
                                     grid.metresKnown ? grid.metresAcross : 0, mapping, &grid.outside,
                                     o.look == Look::Data && o.colours.empty() ? kShadeAzimuth : NAN);
    script.plainBaseMap = dataLookOnly(o);
    const std::string scriptText = startScriptText(script);

    Outputs files;
    double drapeCovered = 1;
    files.raw = std::make_unique<PendingFile>(plan, output);
    files.placement = std::make_unique<PendingFile>(plan, names.placement);
    files.script = std::make_unique<PendingFile>(plan, names.script);
    files.mask = std::make_unique<PendingFile>(plan, names.mask);
    files.water = std::make_unique<PendingFile>(plan, names.water);
    bool ok = writeRawFile(*files.raw, map.samples, error) &&
              writeWaterFiles(*files.mask, *files.water, grid.kind, water, grid.size + 1, mapping, error) &&
              writeTextFile(*files.placement, placementVrt(placement), error) &&
              writeTextFile(*files.script, scriptText, error) &&
              makeBaseMaps(o, map, style, placement, plan, baseMapPath, read.progress, files, drapeCovered, error) &&
              files.commit(error);
    bar.finish();
    if (!ok) return fail(err, error);

    out << "veln-import: " << o.input << " -> " << output << "\n";
    out << "  map size " << grid.size << ": " << grid.size + 1 << " x " << grid.size + 1 << " samples from "
        << fmt("%.6g x %.6g pixels (%.4g pixels a sample)", grid.dataWindow.width, grid.dataWindow.height,
               grid.pixelsPerSample)
        << (grid.inputCount > 1 ? ", a mosaic of " + std::to_string(grid.inputCount) + " rasters" : "")
        << (grid.reprojected > 0 ? " (" + std::to_string(grid.reprojected) +
                                       " reprojected to the first one's coordinate system)"
                                 : "")
        << "\n";
    for (const std::string& warning : grid.warnings) out << "  warning: " << warning << "\n";
    printHeights(out, grid, mapping, mapped, heights);
    warnWater(out, underWater(map.samples, grid.outside, grid.size + 1), heights);
    for (const std::string& note : grid.notes) out << "  note: " << note << "\n";
    if (!grid.metresKnown && o.exaggerateGiven && !o.heights.fit)
        out << "  note: --exaggerate was not used: without the ground size there is no true proportion to scale\n";
    if (style.metres && o.colours.empty() && !grid.latitudeKnown)
        out << "  note: the latitude is unknown: the treeline is set for 45 degrees\n";
    warnUntypeable(out, script.heightmap, "heightmap");
    out << "  georeferencing " << files.placement->target() << " (GDAL VRT over the heightmap";
    if (!vrtPlacesTheMap(placement))
        out << (placement.placed ? "; the raster had no reference system" : "; the raster had no coordinates")
            << (placement.metres ? ": heights in metres, no place" : ": no place and no height unit");
    out << ")\n";
    printWater(out, water, files.mask->target(), files.water->target());
    printExtras(out, o, baseMapPath, script, grid.size, drapeCovered);
    warnUntypeable(out, fileName(files.script->target()), "start script");
    printStart(out, files.script->target(), scriptText);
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
    return checkMemory(sizes, error);
}

int baseMapFromRaw(const ImportOptions& o, std::ostream& out, std::ostream& err) {
    std::string error;
    if (o.read.size != 0 && chooseMapSize(0, o.read.size, error) == 0) return fail(err, o.rawInput + ": " + error);
    if (!o.colours.empty()) return fail(err, "--colors needs heights in metres: import the elevation raster itself");
    const PlannedNames names = plannedNames(o, "");
    OutputPlan plan = planOutputs(o, names);
    if (!checkOutputPlan(plan, error) || !checkBaseMapName(o, error) || !checkRawImportMemory(o, error))
        return fail(err, error);
    assetgen::Heightmap map;
    if (!readRawFile(o.rawInput, o.read.size, map, error)) return fail(err, error);
    ProgressBar bar(err);
    Outputs files;
    double drapeCovered = 1;  // --raw takes no drape
    StartScript script = startScript(o.rawInput, map, names.script, o.rawInput, o.baseMap, o.tracks, 0, {}, nullptr,
                                     o.look == Look::Data ? kShadeAzimuth : NAN);
    script.plainBaseMap = dataLookOnly(o);
    const std::string scriptText = startScriptText(script);
    files.script = std::make_unique<PendingFile>(plan, names.script);
    BaseMapStyle style;
    style.look = o.look;
    bool ok = writeTextFile(*files.script, scriptText, error) &&
              makeBaseMaps(o, map, style, MapPlacement{}, plan, o.baseMap,
                           o.showProgress ? bar.callback() : ProgressFn{}, files, drapeCovered, error) &&
              files.commit(error);
    bar.finish();
    if (!ok) return fail(err, error);
    out << "veln-import: base map for " << o.rawInput << " (map size " << map.size << ")\n";
    warnUntypeable(out, script.heightmap, "heightmap");
    printExtras(out, o, o.baseMap, script, map.size);
    warnUntypeable(out, fileName(files.script->target()), "start script");
    printStart(out, files.script->target(), scriptText);
    return 0;
}

// The files a run with these options would write, found as the run finds
// them (a raster's default name holds the map size chosen from its header),
// each followed by a NUL byte. No pixel is read and nothing is written.
int printOutputNames(const ImportOptions& o, std::ostream& out, std::ostream& err) {
    std::string rawOutput;
    if (o.rawInput.empty()) {
        ReadOptions read = o.read;
        read.fitsMemory = fitsMemory(o);
        bool named = false;
        read.beforeReading = [&](int mapSize, const PixelWindow&, std::string& error) {
            rawOutput = o.output.empty() ? defaultOutputName(o.input, mapSize) : o.output;
            named = true;
            error.clear();
            return false;
        };
        InputList inputs;
        std::string error;
        FolderListings listings;
        if (!inputRasters(o, inputs, error)) return fail(err, error);
        ElevationGrid grid = readElevation(inputs, read);
        if (!named) return fail(err, readError(o, grid));
    }
    for (const PlannedOutput& output : planOutputs(o, plannedNames(o, rawOutput)).outputs)
        if (!output.path.empty()) out << output.path << '\0';
    return 0;
}

}  // namespace

int runImport(const ImportOptions& options, std::ostream& out, std::ostream& err) {
    if (options.printNames) return printOutputNames(options, out, err);
    // The start script would load them: a name that is no file, or a FIFO
    // the viewer would refuse, is said now rather than when the map opens.
    for (const std::string& track : options.tracks) {
        std::string error;
        if (!checkInputFile(track, "a track file", error)) return fail(err, "--track " + track + ": " + error);
    }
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
