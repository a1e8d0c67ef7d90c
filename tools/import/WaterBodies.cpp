#include "WaterBodies.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <limits>

#include "FileChecks.h"

namespace vimport {

namespace {

constexpr char kWaterMagic[8] = {'V', 'E', 'L', 'N', 'W', 'A', 'T', 'R'};
constexpr uint32_t kWaterVersion = 1;
constexpr size_t kWaterHeader = 24, kWaterBodyBytes = 24;

// Visits the 4-connected component of `start` among samples `inSet` accepts,
// calling `each` with every sample index once; `seen` gets `mark` for them.
// Breadth first, so that the queue holds about one front of the flood, not
// the whole of a large component.
using Queue = std::deque<uint32_t>;
template <typename InSet, typename Each>
void component(size_t start, int side, std::vector<uint8_t>& seen, Queue& todo, InSet inSet, Each each,
               uint8_t mark = 1) {
    todo.clear();
    seen[start] = mark;
    todo.push_back(uint32_t(start));
    while (!todo.empty()) {
        const size_t i = todo.front();
        todo.pop_front();
        each(i);
        const int x = int(i % size_t(side)), z = int(i / size_t(side));
        const int nx[4] = {x - 1, x + 1, x, x}, nz[4] = {z, z, z - 1, z + 1};
        for (int k = 0; k < 4; ++k) {
            if (nx[k] < 0 || nz[k] < 0 || nx[k] >= side || nz[k] >= side) continue;
            const size_t j = size_t(nz[k]) * size_t(side) + size_t(nx[k]);
            if (seen[j] != mark && inSet(j)) {
                seen[j] = mark;
                todo.push_back(uint32_t(j));
            }
        }
    }
}

// Calls `each` with the 4-neighbours of sample i inside the map.
template <typename Each>
void neighbours(size_t i, int side, Each each) {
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

template <typename T>
void put(std::string& out, T v) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &v, sizeof(T));  // little-endian hosts only, as the raw heightmap
    out.append(bytes, sizeof(T));
}

template <typename T>
T take(const std::string& in, size_t at) {
    T v;
    std::memcpy(&v, in.data() + at, sizeof(T));
    return v;
}

// The whole of a small side file, refusing anything that is not a regular
// file or is not exactly `expected` bytes long (checked before reading).
bool readExactly(const std::string& path, unsigned long long least, unsigned long long most, std::string& bytes,
                 std::string& error) {
    if (!checkInputFile(path, "a side file", error)) {
        error = path + ": " + error;
        return false;
    }
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size < least || size > most) {
        error = path + ": holds " + std::to_string(ec ? 0 : size) + " bytes, not what a map of this size needs";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    bytes.assign(size_t(size), '\0');
    if (!in.read(bytes.data(), std::streamsize(size)) || in.gcount() != std::streamsize(size)) {
        error = path + ": cannot read it whole";
        return false;
    }
    return true;
}

}  // namespace

std::vector<uint8_t> seaVoids(const std::vector<uint8_t>& valid, const std::vector<uint8_t>& outside,
                              const std::vector<float>& metres, int side) {
    // `sea` doubles as the flood's marks: 1 looked at, 2 sea.
    std::vector<uint8_t> sea(valid.size(), 0);
    Queue todo;
    auto isVoid = [&](size_t i) { return !valid[i] && !outside[i]; };
    for (size_t start = 0; start < valid.size(); ++start) {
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
        if (atEdge && border > 0 && double(low) >= kShoreShare * double(border))
            component(start, side, sea, todo, isVoid, [](size_t) {}, 2);
    }
    for (uint8_t& v : sea) v = v == 2;
    return sea;
}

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
            neighbours(i, side, [&](size_t j) { edge |= kind[j] == SampleKind::Outside; });
            return edge;
        };
        auto seaGround = [&](size_t i) {
            return kind[i] == SampleKind::SeaVoid || (isData(i) && metres[i] <= 0);
        };
        size_t count = 0;
        for (size_t start = 0; start < n; ++start) {
            if (seen[start] || !seaGround(start)) continue;
            if (kind[start] != SampleKind::SeaVoid && !atEdge(start)) continue;
            component(start, side, seen, todo, seaGround, [&](size_t i) {
                w.body[i] = 1;
                ++count;
            });
        }
        if (count > 0) w.bodies.push_back({WaterKind::Sea, 0.0, count});
    }

    if (metresAcross > 0) {
        const bool fromPixels = !flats.empty() && flats.colOf.size() == size_t(side) && flats.rowOf.size() == size_t(side);
        auto height = [&](size_t i) { return fromPixels ? flats.at(i, side) : metres[i]; };
        const double cell = metresAcross * metresAcross;
        const size_t leastSamples = std::max(kLeastLakeSamples, size_t(std::ceil(kLeastLakeSquareMetres / cell)));
        std::fill(seen.begin(), seen.end(), 0);
        struct Found {
            size_t start;
            WaterBody body;
        };
        std::vector<Found> lakes;
        for (size_t start = 0; start < n; ++start) {
            if (seen[start] || kind[start] != SampleKind::Measured || w.body[start] || !(height(start) > 0)) continue;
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
                bool all = x > 0 && z > 0 && x + 1 < side && z + 1 < side;
                for (int dz = -1; dz <= 1 && all; ++dz)
                    for (int dx = -1; dx <= 1 && all; ++dx)
                        all = onFlat(size_t(z + dz) * size_t(side) + size_t(x + dx));
                inside |= all;
                neighbours(i, side, [&](size_t j) {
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
            if (!inside || border == 0 || double(below) > kMostOutletShare * double(border) ||
                double(below) > halfWidth)
                continue;
            lakes.push_back({start, {WaterKind::Lake, double(level), count}});
        }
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
            component(lake.start, side, seen, todo, onFlat, [&](size_t i) { w.body[i] = id; }, 2);
        }
    }
    return w;
}

bool writeMaskBytes(std::FILE* file, const std::vector<SampleKind>& kind) {
    char chunk[65536];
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
    std::string head;
    head.append(kWaterMagic, sizeof kWaterMagic);
    put<uint32_t>(head, kWaterVersion);
    put<uint32_t>(head, uint32_t(side));
    put<uint32_t>(head, uint32_t(water.bodies.size()));
    put<uint32_t>(head, 0);
    for (const WaterBody& b : water.bodies) {
        put<double>(head, b.metres);
        put<double>(head, sampleOf(context, b.metres));
        put<uint32_t>(head, uint32_t(b.kind));
        put<uint32_t>(head, uint32_t(std::min<size_t>(b.samples, std::numeric_limits<uint32_t>::max())));
    }
    if (std::fwrite(head.data(), 1, head.size(), file) != head.size()) return false;
    // 16-bit ids, little-endian as the heightmap.
    const size_t bytes = water.body.size() * sizeof(uint16_t);
    return std::fwrite(water.body.data(), 1, bytes, file) == bytes;
}

bool readMaskFile(const std::string& path, int side, std::vector<uint8_t>& mask, std::string& error) {
    const unsigned long long samples = (unsigned long long)side * (unsigned long long)side;
    std::string bytes;
    if (side < 2 || !readExactly(path, samples, samples, bytes, error)) {
        if (side < 2) error = path + ": no map size";
        return false;
    }
    mask.assign(bytes.begin(), bytes.end());
    for (uint8_t v : mask)
        if (v != 0 && v != 255) {
            error = path + ": holds a byte other than 0 and 255; not a mask of ours";
            return false;
        }
    return true;
}

bool readWaterFile(const std::string& path, int side, std::vector<WaterFileBody>& bodies, std::vector<uint16_t>& ids,
                   std::string& error) {
    const unsigned long long samples = (unsigned long long)side * (unsigned long long)side;
    const unsigned long long least = kWaterHeader + 2 * samples,
                             most = least + kWaterBodyBytes * (unsigned long long)std::numeric_limits<uint16_t>::max();
    std::string bytes;
    if (side < 2 || !readExactly(path, least, most, bytes, error)) {
        if (side < 2) error = path + ": no map size";
        return false;
    }
    if (std::memcmp(bytes.data(), kWaterMagic, sizeof kWaterMagic) != 0 || take<uint32_t>(bytes, 8) != kWaterVersion) {
        error = path + ": not a water file of ours (no VELNWATR version 1 header)";
        return false;
    }
    const uint32_t fileSide = take<uint32_t>(bytes, 12), count = take<uint32_t>(bytes, 16);
    if (fileSide != uint32_t(side)) {
        error = path + ": made for a map of " + std::to_string(fileSide) + " samples a row, not " + std::to_string(side);
        return false;
    }
    // The count is checked against the length before it sizes anything.
    if (count > std::numeric_limits<uint16_t>::max() || bytes.size() != least + kWaterBodyBytes * count) {
        error = path + ": its body count " + std::to_string(count) + " does not match its length";
        return false;
    }
    bodies.assign(count, WaterFileBody{});
    for (uint32_t k = 0; k < count; ++k) {
        const size_t at = kWaterHeader + kWaterBodyBytes * k;
        WaterFileBody& b = bodies[k];
        b.metres = take<double>(bytes, at);
        b.sample = take<double>(bytes, at + 8);
        const uint32_t kind = take<uint32_t>(bytes, at + 16);
        b.samples = take<uint32_t>(bytes, at + 20);
        if (!std::isfinite(b.metres) || !std::isfinite(b.sample) || kind > uint32_t(WaterKind::Given)) {
            error = path + ": body " + std::to_string(k + 1) + " has a level that is no number or an unknown kind";
            return false;
        }
        b.kind = WaterKind(kind);
    }
    ids.resize(size_t(samples));
    const size_t idsAt = kWaterHeader + kWaterBodyBytes * count;
    for (size_t i = 0; i < ids.size(); ++i) {
        ids[i] = take<uint16_t>(bytes, idsAt + 2 * i);
        if (ids[i] > count) {
            error = path + ": a sample names body " + std::to_string(ids[i]) + " of " + std::to_string(count);
            return false;
        }
    }
    return true;
}

}  // namespace vimport
