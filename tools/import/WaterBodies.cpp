/*
 * Finds the water of a square map by flooding connected samples, and writes it beside the
 * heightmap. seaVoids judges which voids are sea; findWater works from sample kinds, floods the
 * sea first and then looks for lakes among the samples the sea left free. A void or a flat is
 * flooded once with mark 1 to measure it and, if it qualifies, again with mark 2 to claim it. A
 * sample's id is one more than its body's index, so the order of the bodies must not change once
 * ids are given out.
 */
#include "WaterBodies.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>

#include "base/MapSideFiles.h"

namespace vimport {

namespace {


// Calls `each` with the 4-neighbours of sample i inside the map.
template <typename Each>
void neighbours(size_t i, int side, Each each) {
    // Samples lie row by row: with side 5, i = 7 is x 2, z 1, and its neighbours are 6, 8, 2 and
    // 12.
    const int x = int(i % size_t(side)), z = int(i / size_t(side));
    if (x > 0) each(i - 1);
    if (x + 1 < side) each(i + 1);
    if (z > 0) each(i - size_t(side));
    if (z + 1 < side) each(i + size_t(side));
}

bool onBorder(size_t i, int side) {
    const int x = int(i % size_t(side)), z = int(i / size_t(side));
    return x == 0 || z == 0 || x == side - 1 || z == side - 1;
}

}  // namespace

std::vector<uint8_t> seaVoids(const std::vector<uint8_t>& valid, const std::vector<uint8_t>& outside,
                              const std::vector<float>& metres, int side) {
    // `sea` doubles as the flood's marks: 1 looked at, 2 sea.
    std::vector<uint8_t> sea(valid.size(), 0);
    Queue todo;
    auto isVoid = [&](size_t i) { return !valid[i] && !outside[i]; };
    for (size_t start = 0; start < valid.size(); ++start) {
        // A void measured and turned down keeps mark 1, so its other samples do not start the same
        // flood again.
        if (sea[start] || !isVoid(start)) continue;
        bool atEdge = false;
        size_t border = 0, low = 0;
        component(start, side, sea, todo, isVoid, [&](size_t i) {
            atEdge |= onBorder(i, side);
            neighbours(i, side, [&](size_t j) {
                if (outside[j]) atEdge = true;
                else if (valid[j]) {
                    ++border;  // a sample bordering two voids counts twice: its share of the border
                    low += metres[j] <= kShoreMetres;
                }
            });
        });
        // A void with no measured neighbour is not taken for sea. With 40 bordering counts, at
        // least 4 must be low.
        if (atEdge && border > 0 && double(low) >= kShoreShare * double(border))
            component(start, side, sea, todo, isVoid, [](size_t) {}, 2);
    }
    // Turns the marks into the 0 or 1 that callers get: voids left at 1 were looked at but are not
    // sea.
    for (uint8_t& v : sea) v = v == 2;
    return sea;
}

// Counts by kind, since the list can also hold the sea and given bodies.
size_t WaterMap::lakes() const {
    return size_t(std::count_if(bodies.begin(), bodies.end(), [](const WaterBody& b) { return b.kind == WaterKind::Lake; }));
}

WaterMap findWater(const std::vector<float>& metres, const std::vector<SampleKind>& kind, int side,
                   double metresAcross, bool seaLevelKnown, const FlatHeights& flats) {
    WaterMap w;
    const size_t n = kind.size();
    w.body.assign(n, 0);
    std::vector<uint8_t> seen(n, 0);
    Queue todo;
    auto isData = [&](size_t i) { return kind[i] == SampleKind::Measured || kind[i] == SampleKind::Filled; };

    if (seaLevelKnown) {
        // Sea voids and low ground at the raster's edge start the sea; it
        // spreads through ground at or below 0 m.
        auto atEdge = [&](size_t i) {
            bool edge = onBorder(i, side);
            // Ground next to the apron counts as edge too, because there the raster ends inside
            // the square map.
            neighbours(i, side, [&](size_t j) { edge |= kind[j] == SampleKind::Outside; });
            return edge;
        };
        auto seaGround = [&](size_t i) {
            return kind[i] == SampleKind::SeaVoid || (isData(i) && metres[i] <= 0);
        };
        size_t count = 0;
        for (size_t start = 0; start < n; ++start) {
            if (seen[start] || !seaGround(start)) continue;
            // An inland hollow below 0 m cannot start the sea. It is left unmarked, so a flood
            // from a later start can still reach it.
            if (kind[start] != SampleKind::SeaVoid && !atEdge(start)) continue;
            component(start, side, seen, todo, seaGround, [&](size_t i) {
                w.body[i] = 1;
                ++count;
            });
        }
        // However many separate floods there were, they share id 1 and this one record. It has to
        // be the first body pushed for that id to match.
        if (count > 0) w.bodies.push_back({WaterKind::Sea, 0.0, count});
    }

    if (metresAcross > 0) {
        // Pixel heights are used only when there is a pixel column and row for each sample column
        // and row; otherwise at() would index past the tables.
        const bool fromPixels = !flats.empty() && flats.colOf.size() == size_t(side) && flats.rowOf.size() == size_t(side);
        auto height = [&](size_t i) { return fromPixels ? flats.at(i, side) : metres[i]; };
        const double cell = metresAcross * metresAcross;
        // At 30 m spacing a cell is 900 square metres, so 109800 / 900 asks for 122 samples. At
        // 200 m the area alone would ask for 3, and the floor of 9 applies.
        const size_t leastSamples = std::max(kLeastLakeSamples, size_t(std::ceil(kLeastLakeSquareMetres / cell)));
        // The sea's flood used the same marks. Its samples stay out of the lakes through w.body
        // instead.
        std::fill(seen.begin(), seen.end(), 0);
        struct Found {
            size_t start;
            WaterBody body;
        };
        std::vector<Found> lakes;
        for (size_t start = 0; start < n; ++start) {
            if (seen[start] || kind[start] != SampleKind::Measured || w.body[start] || !(height(start) > 0)) continue;
            // Heights are compared with the starting sample, not from neighbour to neighbour, so a
            // gentle slope cannot creep into one flat.
            const float level = height(start);
            // A neighbour on the same flat is in the same component, so this
            // tells the flat's border and inside without a list of it.
            auto onFlat = [&](size_t i) {
                return kind[i] == SampleKind::Measured && !w.body[i] && std::fabs(height(i) - level) <= kFlatMetres;
            };
            size_t count = 0, border = 0, below = 0;
            bool inside = false;
            component(start, side, seen, todo, onFlat, [&](size_t i) {
                ++count;
                const int x = int(i % size_t(side)), z = int(i / size_t(side));
                // Samples on the map's border lack some of the eight neighbours and cannot prove
                // an inside; testing x and z first also keeps the index below in range.
                bool all = x > 0 && z > 0 && x + 1 < side && z + 1 < side;
                for (int dz = -1; dz <= 1 && all; ++dz)
                    for (int dx = -1; dx <= 1 && all; ++dx)
                        all = onFlat(size_t(z + dz) * size_t(side) + size_t(x + dx));
                inside |= all;
                neighbours(i, side, [&](size_t j) {
                    // Sea voids and the apron have no height to compare, so they count neither as
                    // shore nor as outlet.
                    if (onFlat(j) || !isData(j)) return;
                    ++border;
                    below += height(j) < level - kFlatMetres;
                });
            });
            if (count < leastSamples) continue;
            // An outlet is narrower than the lake: at most half its mean
            // width (twice the area over the perimeter), which a valley
            // floor left downhill across its whole width is not.
            const double halfWidth = double(count) / double(std::max<size_t>(border, 1));
            // A flat of 20 x 10 samples with higher ground around has count 200 and border 60: the
            // share allows 6 lower neighbours, but the half width of 3.33 allows only 3. A border
            // of 0 means no ground shows that the flat lies in a hollow.
            if (!inside || border == 0 || double(below) > kMostOutletShare * double(border) ||
                double(below) > halfWidth)
                continue;
            lakes.push_back({start, {WaterKind::Lake, double(level), count}});
        }
        // Largest first, so that the smallest lakes are the ones dropped if the ids run out. Equal
        // sizes keep their scan order.
        std::stable_sort(lakes.begin(), lakes.end(),
                         [](const Found& a, const Found& b) { return a.body.samples > b.body.samples; });
        for (const Found& lake : lakes) {
            if (w.bodies.size() >= std::numeric_limits<uint16_t>::max()) break;  // ids are 16-bit
            w.bodies.push_back(lake.body);
            const uint16_t id = uint16_t(w.bodies.size());
            const float level = height(lake.start);
            auto onFlat = [&](size_t i) {
                return kind[i] == SampleKind::Measured && !w.body[i] && std::fabs(height(i) - level) <= kFlatMetres;
            };
            // Mark 2 lets this flood pass through samples the search left at 1; with mark 1 it
            // would stop at its start.
            component(lake.start, side, seen, todo, onFlat, [&](size_t i) { w.body[i] = id; }, 2);
        }
    }
    return w;
}

bool writeMaskBytes(std::FILE* file, const std::vector<SampleKind>& kind) {
    char chunk[65536];
    // Goes out in pieces to avoid a second full-size copy: 70000 samples are written as 65536 and
    // then 4464 bytes.
    for (size_t at = 0; at < kind.size(); at += sizeof chunk) {
        const size_t n = std::min(sizeof chunk, kind.size() - at);
        for (size_t i = 0; i < n; ++i) {
            const SampleKind k = kind[at + i];
            chunk[i] = k == SampleKind::Measured || k == SampleKind::Filled ? char(255) : char(0);
        }
        if (std::fwrite(chunk, 1, n, file) != n) return false;
    }
    return true;
}

bool writeWaterBytes(std::FILE* file, const WaterMap& water, int side, double (*sampleOf)(const void*, double),
                     const void* context) {
    std::vector<MapSideFiles::WaterBodyRecord> records;
    // The records keep the order of water.bodies, so id n in the samples means the nth record. A
    // sample count too large for 32 bits is capped, not wrapped.
    for (const WaterBody& b : water.bodies)
        records.push_back({MapSideFiles::WaterKind(uint32_t(b.kind)), b.metres, sampleOf(context, b.metres),
                           uint32_t(std::min<size_t>(b.samples, std::numeric_limits<uint32_t>::max()))});
    const std::string head = MapSideFiles::waterHead(side, records);
    if (std::fwrite(head.data(), 1, head.size(), file) != head.size()) return false;
    // 16-bit ids, little-endian as the heightmap.
    const size_t bytes = water.body.size() * sizeof(uint16_t);
    return std::fwrite(water.body.data(), 1, bytes, file) == bytes;
}

bool readMaskFile(const std::string& path, int side, std::vector<uint8_t>& mask, std::string& error) {
    return MapSideFiles::readMask(path, side, mask, error);
}

bool readWaterFile(const std::string& path, int side, std::vector<WaterFileBody>& bodies, std::vector<uint16_t>& ids,
                   std::string& error) {
    return MapSideFiles::readWater(path, side, bodies, ids, error);
}

}  // namespace vimport
