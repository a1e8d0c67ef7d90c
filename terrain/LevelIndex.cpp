// Level-of-detail index lists, per-level errors and level selection.
//
// Vertex (u, t) of a patch (u along x, t along z) has index t * (P + 1) + u.
// Every triangle is wound so that (B - A) x (C - A) with positions
// (u, height, t) points down on flat ground; the camera's left-handed view
// then shows the upper side as front face.
#include "terrain/LevelIndex.h"

#include <new>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace LevelIndex {

bool validPatchSize(int patchSize) {
    return patchSize >= 2 && patchSize <= 128 && (patchSize & (patchSize - 1)) == 0;
}

int levelCount(int patchSize) {
    if (!validPatchSize(patchSize)) return 0;
    int log2 = 0;
    while ((1 << (log2 + 1)) <= patchSize) ++log2;
    return 2 * (log2 + 1) - 1;
}

int borderSpacing(int level) { return 1 << ((level + 1) / 2); }

size_t indexChunkBytes(int patchSize) {
    const int levels = levelCount(patchSize);
    if (levels == 0) return 0;
    const size_t cells = size_t(patchSize) * size_t(patchSize);
    const int halves = (levels + 1) / 2;
    size_t a = 0;
    for (int i = 0; i < halves; ++i) a += cells >> (2 * i);
    for (int i = 1; i < halves; ++i) a += cells >> (2 * i - 1);
    return (a + 2000) * 192;
}

int blockListCapacity(int patchSize, int level) {
    const int cellsPerRow = patchSize / borderSpacing(level);
    return ((level & 1) ? 12 : 6) * cellsPerRow * cellsPerRow;
}

int stripCapacity(int patchSize, int level, int neighbourLevel) {
    const int fine = borderSpacing(level), coarse = borderSpacing(neighbourLevel);
    if (coarse <= fine) return 0;
    // One triangle per coarse edge, at most one fan triangle per inner edge.
    return 3 * (patchSize / coarse + patchSize / fine);
}

namespace {

struct Writer {
    int w;
    uint16_t* out;
    int n = 0;
    void tri(int u0, int t0, int u1, int t1, int u2, int t2) {
        out[n++] = uint16_t(t0 * w + u0);
        out[n++] = uint16_t(t1 * w + u1);
        out[n++] = uint16_t(t2 * w + u2);
    }
};

// Even level: two triangles, the diagonal alternating like a checkerboard.
void writeSquareCell(Writer& o, int u, int t, int s) {
    if (!drawsTrBlDiagonal(u / s, t / s)) {
        o.tri(u, t + s, u, t, u + s, t + s);
        o.tri(u, t, u + s, t, u + s, t + s);
    } else {
        o.tri(u, t + s, u + s, t, u + s, t + s);
        o.tri(u, t + s, u, t, u + s, t);
    }
}

// Odd level: four triangles meeting at the cell's centre sample.
void writeFanCell(Writer& o, int u, int t, int s) {
    const int mu = u + s / 2, mt = t + s / 2;
    o.tri(mu, mt, u + s, t + s, u, t + s);
    o.tri(mu, mt, u, t + s, u, t);
    o.tri(mu, mt, u, t, u + s, t);
    o.tri(mu, mt, u + s, t, u + s, t + s);
}

// A border cell toward a coarser side keeps only the corner triangle that
// touches a full-resolution side; the strip covers the rest. The order of
// the tests decides which side owns a corner cell.
bool writeBorderCell(Writer& o, int u, int t, int s, int P, int k) {
    if (u == 0 && (k & 4)) {
        if (t == P - s && !(k & 2)) o.tri(0, P, s, P - s, s, P);
        if (t == 0 && !(k & 8)) o.tri(0, 0, s, 0, s, s);
    } else if (u == P - s && (k & 1)) {
        if (t == P - s && !(k & 2)) o.tri(P, P, P - s, P, P - s, P - s);
        if (t == 0 && !(k & 8)) o.tri(P, 0, P - s, s, P - s, 0);
    } else if (t == 0 && (k & 8)) {
        if (u == P - s && !(k & 1)) o.tri(P, 0, P, s, P - s, s);
        if (u == 0 && !(k & 4)) o.tri(0, 0, s, s, 0, s);
    } else if (t == P - s && (k & 2)) {
        if (u == P - s && !(k & 1)) o.tri(P, P, P - s, P - s, P, P - s);
        if (u == 0 && !(k & 4)) o.tri(0, P, 0, P - s, s, P - s);
    } else {
        return false;
    }
    return true;
}

// Walk parameters of one side, as vertex indices and index steps.
struct StripSide {
    int startLow, endLow, stepLow;
    int startHigh, endHigh, stepHigh;
    int lowToHigh, dir;
};

StripSide stripSide(int side, int P, int e, int g) {
    const int w = P + 1;
    auto v = [w](int u, int t) { return t * w + u; };
    switch (side) {
        case 0: return {v(P, P), v(P, 0), -g * w, v(P - e, P - e), v(P - e, e), -e * w, -e, -1};
        case 1: return {v(0, P), v(P, P), g, v(e, P - e), v(P - e, P - e), e, -e * w, +1};
        case 2: return {v(0, 0), v(0, P), g * w, v(e, e), v(e, P - e), e * w, e, +1};
        default: return {v(P, 0), v(0, 0), -g, v(P - e, e), v(e, e), -e, e * w, -1};
    }
}

bool levelInRange(int patchSize, int level) { return level >= 0 && level < levelCount(patchSize); }

}  // namespace

int writeBlockList(int patchSize, int level, int mask, uint16_t* out) {
    if (!levelInRange(patchSize, level)) return 0;
    const int P = patchSize, s = borderSpacing(level), cells = P / s;
    Writer o{P + 1, out};
    for (int q = 0; q < cells * cells; ++q) {
        const int u = (q % cells) * s, t = (q / cells) * s;
        if (writeBorderCell(o, u, t, s, P, mask)) continue;
        if (level & 1)
            writeFanCell(o, u, t, s);
        else
            writeSquareCell(o, u, t, s);
    }
    return o.n;
}

int writeStrip(int patchSize, int level, int side, int neighbourLevel, uint16_t* out) {
    if (!levelInRange(patchSize, level) || !levelInRange(patchSize, neighbourLevel) || side < 0 || side > 3)
        return 0;
    const int e = borderSpacing(level), g = borderSpacing(neighbourLevel);
    if (g <= e) return 0;
    const StripSide p = stripSide(side, patchSize, e, g);
    const int dir = p.dir, half = p.stepLow / 2;
    int n = 0;
    for (int lo = p.startLow; dir * lo <= dir * p.endLow; lo += p.stepLow) {
        // One triangle over the coarse edge, apex on the inner row mid-edge.
        if (dir * lo < dir * p.endLow) {
            out[n++] = uint16_t(lo);
            out[n++] = uint16_t(lo + p.lowToHigh + half);
            out[n++] = uint16_t(lo + p.stepLow);
        }
        // Fan from lo over the inner-row edges within half a coarse edge.
        const int hs = lo + p.lowToHigh - half, he = lo + p.lowToHigh + half;
        for (int hi = hs; dir * hi < dir * he; hi += p.stepHigh) {
            if (dir * p.startHigh <= dir * hi && dir * hi < dir * p.endHigh) {
                out[n++] = uint16_t(hi);
                out[n++] = uint16_t(hi + p.stepHigh);
                out[n++] = uint16_t(lo);
            }
        }
    }
    return n;
}

LevelIndexTable* allocateTables(int patchSize) {
    const int levels = levelCount(patchSize);
    if (levels == 0) return nullptr;
    LevelIndexTable* tables = new (std::nothrow) LevelIndexTable[levels];
    if (!tables) return nullptr;
    for (int j = 0; j < levels; ++j) {
        const int entries = levels - j - 1;
        for (int side = 0; side < 4 && entries; ++side) {
            tables[j].strips[side] = new (std::nothrow) IndexRange[entries];
            if (!tables[j].strips[side]) {
                freeTables(tables, levels);
                return nullptr;
            }
        }
    }
    return tables;
}

void freeTables(LevelIndexTable* tables, int levels) {
    if (!tables) return;
    for (int j = 0; j < levels; ++j)
        for (IndexRange*& strip : tables[j].strips) {
            delete[] strip;
            strip = nullptr;
        }
    delete[] tables;
}

long writeAllLists(int patchSize, LevelIndexTable* tables, uint16_t* out, size_t capacity) {
    const int levels = levelCount(patchSize);
    if (levels == 0 || !tables || !out) return -1;
    size_t c = 0;
    // Each list is checked against the room left before it is written.
    auto fits = [&](int bound) { return c + size_t(bound) <= capacity; };
    for (int j = 0; j < levels; ++j) {
        for (int k = 0; k < 16; ++k) {
            if (!fits(blockListCapacity(patchSize, j))) return -1;
            IndexRange& block = tables[j].blocks[k];
            block.byteOffset = int(2 * c);
            block.count = writeBlockList(patchSize, j, k, out + c);
            c += size_t(block.count);
        }
        for (int side = 0; side < 4; ++side) {
            for (int l = j + 1; l < levels; ++l) {
                if (!fits(stripCapacity(patchSize, j, l))) return -1;
                IndexRange& strip = tables[j].strips[side][l - j - 1];
                strip.byteOffset = int(2 * c);
                strip.count = writeStrip(patchSize, j, side, l, out + c);
                c += size_t(strip.count);
            }
        }
    }
    return long(c);
}

namespace {

// The cell's heights as the four-triangle level (fan around the centre)
// interpolates them at (u, v): u down the rows (z), v along the columns (x).
struct Cell {
    float tl, tr, bl, br, c;
    float fanEstimate(float u, float v) const {
        if (u >= v && u <= 1 - v) return tl + u * (bl - tl) + 2 * v * (c - (tl + bl) / 2);
        if (u >= v) return bl + v * (br - bl) + 2 * (1 - u) * (c - (bl + br) / 2);
        if (u <= 1 - v) return tl + v * (tr - tl) + 2 * u * (c - (tl + tr) / 2);
        return tr + u * (br - tr) + 2 * (1 - v) * (c - (tr + br) / 2);
    }
    // The two-triangle level, split along the diagonal the block list draws
    // for the cell: top-right to bottom-left, or top-left to bottom-right.
    float pairEstimate(float u, float v, bool trBlDiagonal) const {
        if (trBlDiagonal) {
            if (u <= 1 - v) return tl + v * (tr - tl) + u * (bl - tl);
            return br + (1 - v) * (bl - br) + (1 - u) * (tr - br);
        }
        if (u >= v) return bl + v * (br - bl) + (1 - u) * (tl - bl);
        return tr + (1 - v) * (tl - tr) + u * (br - tr);
    }
};

}  // namespace

bool drawsTrBlDiagonal(int cellColumn, int cellRow) { return (cellColumn + cellRow) % 2 == 1; }

bool computePatchErrors(const uint16_t* heightmap, int vertsPerSide, int patchX, int patchZ, int patchSize,
                        float* errors, float* largest) {
    const int levels = levelCount(patchSize);
    const int W = vertsPerSide, P = patchSize;
    if (levels == 0 || !heightmap || !errors || patchX < 0 || patchZ < 0 || patchX + P >= W || patchZ + P >= W)
        return false;
    auto h = [&](int x, int z) { return float(heightmap[size_t(z) * size_t(W) + size_t(x)]); };
    const float samples = float(P + 1) * float(P + 1);
    float fraction[129];  // offset / s, exact since s is a power of two
    for (int i = 1; i <= levels / 2; ++i) {
        const int s = 1 << i, cells = P / s;
        for (int offset = 0; offset <= s; ++offset) fraction[offset] = float(offset) / float(s);
        float fanSum = 0, pairSum = 0, fanMax = 0, pairMax = 0;
        for (int k = 0; k < cells; ++k) {
            for (int r = 0; r < cells; ++r) {
                const int x = patchX + r * s, z = patchZ + k * s;
                const Cell cell{h(x, z), h(x + s, z), h(x, z + s), h(x + s, z + s), h(x + s / 2, z + s / 2)};
                const bool trBl = drawsTrBlDiagonal(r, k);
                for (int row = 0; row <= s; ++row) {
                    const float u = fraction[row];
                    const uint16_t* line = heightmap + size_t(z + row) * size_t(W) + size_t(x);
                    for (int col = 0; col <= s; ++col) {
                        const float v = fraction[col], H = float(line[col]);
                        const float fan = std::fabs(cell.fanEstimate(u, v) - H);
                        const float pair = std::fabs(cell.pairEstimate(u, v, trBl) - H);
                        fanSum += fan;
                        pairSum += pair;
                        fanMax = std::max(fanMax, fan);
                        pairMax = std::max(pairMax, pair);
                    }
                }
            }
        }
        errors[2 * i] = std::max(errors[2 * i], pairSum / samples);
        errors[2 * i - 1] = std::max(errors[2 * i - 1], fanSum / samples);
        if (largest) {
            largest[2 * i] = std::max(largest[2 * i], pairMax);
            largest[2 * i - 1] = std::max(largest[2 * i - 1], fanMax);
        }
    }
    return true;
}

namespace {

bool onBorder(int side, int P, int u, int t) {
    switch (side) {
        case 0: return u == P;
        case 1: return t == P;
        case 2: return u == 0;
        default: return t == 0;
    }
}

// Every sample inside the triangle (a, b, c) of vertex indices, edges
// included, but for the vertices themselves (they are exact) and the samples
// on the stitched side's border line: the coarser neighbour draws that line
// alike, and its own errors answer for it.
void addTriangleSamples(int P, int side, const uint16_t* tri, std::vector<StitchedSample>& out) {
    forEachSampleInTriangle(P, tri, [&](int u, int t, int w0, int w1, int w2, int area) {
        if (w0 == area || w1 == area || w2 == area || onBorder(side, P, u, t)) return;
        out.push_back({t * (P + 1) + u,
                       {tri[0], tri[1], tri[2]},
                       {float(double(w0) / area), float(double(w1) / area), float(double(w2) / area)}});
    });
}

}  // namespace

std::vector<std::vector<StitchedSample>> stitchedSamples(int patchSize) {
    const int levels = levelCount(patchSize), P = patchSize;
    std::vector<std::vector<StitchedSample>> bySlot(size_t(levels > 0 ? stitchedSlotCount(P) : 0));
    if (levels == 0) return bySlot;
    std::vector<uint16_t> list(size_t(std::max(blockListCapacity(P, 0), stripCapacity(P, 0, 1))));
    std::vector<StitchedSample> corners;
    for (int j = 0; j < levels; ++j) {
        for (int side = 0; side < 4; ++side) {
            // The corner triangles the block list keeps beside this side,
            // drawn beside a coarser neighbour of any spacing.
            corners.clear();
            const int w = P + 1, n = writeBlockList(P, j, 1 << side, list.data());
            for (int i = 0; i + 2 < n; i += 3) {
                bool touches = false;
                for (int c = 0; c < 3; ++c)
                    touches = touches || onBorder(side, P, list[size_t(i + c)] % w, list[size_t(i + c)] / w);
                if (touches) addTriangleSamples(P, side, &list[size_t(i)], corners);
            }
            // Strips depend on the two border spacings alone: one per coarser
            // spacing, each its own slot.
            int lastSpacing = borderSpacing(j);
            for (int l = j + 1; l < levels; ++l) {
                if (borderSpacing(l) == lastSpacing) continue;
                lastSpacing = borderSpacing(l);
                std::vector<StitchedSample>& out = bySlot[size_t(stitchedSlot(P, j, l))];
                const int count = writeStrip(P, j, side, l, list.data());
                for (int i = 0; i + 2 < count; i += 3) addTriangleSamples(P, side, &list[size_t(i)], out);
                out.insert(out.end(), corners.begin(), corners.end());
            }
        }
    }
    return bySlot;
}

bool addStitchedErrors(const std::vector<std::vector<StitchedSample>>& stitched, const uint16_t* heightmap,
                       int vertsPerSide, int patchX, int patchZ, int patchSize, float* out) {
    const int W = vertsPerSide, P = patchSize, w = P + 1;
    if (!heightmap || !out || patchX < 0 || patchZ < 0 || patchX + P >= W || patchZ + P >= W) return false;
    auto h = [&](int vertex) {
        return float(heightmap[size_t(patchZ + vertex / w) * size_t(W) + size_t(patchX + vertex % w)]);
    };
    for (size_t slot = 0; slot < stitched.size(); ++slot) {
        float worst = out[slot];
        for (const StitchedSample& s : stitched[slot]) {
            const float drawn =
                s.weight[0] * h(s.vertex[0]) + s.weight[1] * h(s.vertex[1]) + s.weight[2] * h(s.vertex[2]);
            worst = std::max(worst, std::fabs(drawn - h(s.sample)));
        }
        out[slot] = worst;
    }
    return true;
}

void makeStitchedErrorsGrow(int patchSize, float* slots) {
    const int levels = levelCount(patchSize);
    if (!slots || levels == 0) return;
    for (int j = 0; j < levels; ++j)
        for (int l = j + 1; l < levels; ++l) {
            const int slot = stitchedSlot(patchSize, j, l), finer = stitchedSlot(patchSize, j, l - 1);
            if (slot >= 0 && finer >= 0 && finer != slot) slots[slot] = std::max(slots[slot], slots[finer]);
        }
}

int distanceLevel(float distanceSquared, float step, int levels) {
    // Bands end at 100, then grow by trunc((i + 2) * step). Kept in double so
    // a huge step cannot overflow; a band end at or below 0 holds nothing.
    double end = 100;
    for (int i = 0; i < levels; ++i) {
        if (end > 0 && double(distanceSquared) < end * end) return i;
        end += std::trunc(float(i + 2) * step);
    }
    return std::max(levels - 1, 0);
}



}  // namespace LevelIndex
