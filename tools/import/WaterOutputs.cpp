/*
 * Carries the water of one import from the grid to the files and the summary. waterOutputs finds
 * the water and counts the data samples, writeWaterFiles writes both files and frees the
 * per-sample arrays, and printWater needs only the body list and the counts that remain. Given
 * water must therefore be added before the files are written.
 */
#include "WaterOutputs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "GivenWater.h"

namespace vimport {

namespace {

// Gives the mapping the plain function and context form that writeWaterBytes takes; the context
// must point to a HeightMapping.
double sampleOfMetres(const void* mapping, double metres) {
    return static_cast<const HeightMapping*>(mapping)->sampleOf(metres);
}

std::string metresText(double m) {
    char buf[40];
    // Six significant digits: 1234.5678 becomes "1234.57 m".
    std::snprintf(buf, sizeof buf, "%.6g m", m);
    return buf;
}

}  // namespace

bool waterOutputs(const ElevationGrid& grid, bool seaLevel, const std::string& givenFile, WaterOutputs& w,
                  std::string& error) {
    // The grid counts cells, and samples sit on both ends: size 1024 has 1025 samples a side.
    const int side = grid.size + 1;
    const bool lakes = grid.heightsInMetres && grid.metresKnown;
    // A spacing of 0 tells findWater to skip the lakes. The sea needs heights in metres as well,
    // since it is found by comparing them with 0.
    w.water = findWater(grid.metres, grid.kind, side, lakes ? grid.metresAcross : 0, seaLevel && grid.heightsInMetres,
                        grid.flats);
    // Adds to the counters without clearing them, so `w` must arrive with both at 0.
    for (SampleKind k : grid.kind) (k == SampleKind::Measured || k == SampleKind::Filled ? w.dataSamples : w.otherSamples) += 1;
    if (givenFile.empty()) return true;
    std::vector<uint8_t> given;
    // On failure `w` already holds the water found in the data, but givenFile stays empty.
    if (!readGivenWater(givenFile, grid, given, error)) return false;
    addGivenWater(w.water, given, grid.metres, grid.kind, side);
    w.givenFile = givenFile;
    return true;
}

bool writeWaterFiles(PendingFile& mask, PendingFile& waterFile, std::vector<SampleKind>& kind,
                     WaterOutputs& w, int side, const HeightMapping& mapping, std::string& error) {
    // The water file is not started when the mask fails.
    const bool ok = mask.write([&](std::FILE* f, std::string&) { return writeMaskBytes(f, kind); }, error) &&
                    waterFile.write(
                        [&](std::FILE* f, std::string&) {
                            return writeWaterBytes(f, w.water, side, sampleOfMetres, &mapping);
                        },
                        error);
    w.lakeSamples.clear();
    if (ok && w.water.lakes() > 0) {
        // Has to happen before the ids are freed below. Given bodies and the sea get 0 here.
        w.lakeSamples.assign(w.water.body.size(), 0);
        for (size_t i = 0; i < w.water.body.size(); ++i) {
            const uint16_t id = w.water.body[i];
            w.lakeSamples[i] = id != 0 && w.water.bodies[id - 1].kind == WaterKind::Lake;
        }
    }
    // Swapping with an empty vector releases the memory, which clear() would keep. This happens
    // after a failed write too, so the call cannot be repeated with the same data.
    std::vector<uint16_t>().swap(w.water.body);
    std::vector<SampleKind>().swap(kind);
    return ok;
}

void printWater(std::ostream& out, const WaterOutputs& w, const std::string& maskPath, const std::string& waterPath) {
    out << "  data mask " << maskPath << ": " << w.dataSamples << " samples of data, " << w.otherSamples
        << " not data (outside the raster or nodata sea)\n";
    const WaterBody* sea = nullptr;
    for (const WaterBody& b : w.water.bodies)
        if (b.kind == WaterKind::Sea) sea = &b;
    const size_t lakes = w.water.lakes();
    out << "  water " << waterPath << ": ";
    if (sea) out << "the sea at 0 m (" << sea->samples << " samples)";
    else out << "no sea";
    if (lakes == 0) out << ", no lake";
    else {
        out << ", " << lakes << (lakes == 1 ? " lake" : " lakes") << " at ";
        size_t shown = 0;
        for (const WaterBody& b : w.water.bodies) {
            if (b.kind != WaterKind::Lake) continue;
            // With 10 lakes the line says 10, lists eight levels and ends in ", ...".
            if (shown == 8) {
                out << ", ...";
                break;
            }
            out << (shown ? ", " : "") << metresText(b.metres) << " (" << b.samples << " samples)";
            ++shown;
        }
    }
    if (!w.givenFile.empty()) {
        size_t given = 0;
        // Starting from the infinities, the first given body sets both ends; with none, neither is
        // printed.
        double lowest = HUGE_VAL, highest = -HUGE_VAL;
        for (const WaterBody& b : w.water.bodies)
            if (b.kind == WaterKind::Given) {
                ++given;
                lowest = std::min(lowest, b.metres);
                highest = std::max(highest, b.metres);
            }
        out << "; " << w.givenFile << " gives " << given << (given == 1 ? " more body" : " more bodies");
        if (given == 1) out << " at " << metresText(lowest);
        else if (given > 1) out << " at " << metresText(lowest) << " to " << metresText(highest);
        out << " (each at its lowest shore)";
    }
    out << "\n";
}

}  // namespace vimport
