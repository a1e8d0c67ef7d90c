#include "terrain/PatchErrors.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>

#include "base/Pages.h"
#include "terrain/LevelIndex.h"

namespace PatchErrors {

// A run of columns of one cell row whose samples share their triangles.
struct Run {
    int begin, end;
    int fan, pairTrBl, pairTlBr;
};

namespace {

// Rows split where the triangles change: at most three runs a row (the
// splits lie at the diagonals); the room is twice that.
constexpr int RunsPerRow = 6;

// One float per patch of the group. Every operation below is the one the
// one-patch form performs, in its order and on the same operands, so each
// lane rounds exactly as that form does (no contraction into fused
// multiply-adds: this file is built with -ffp-contract=off).
// The group is held in Lanes / Width registers of Width lanes each, the
// widest the processor has (16, 8 or 4).
template <int Width>
struct Vec {
    typedef float F __attribute__((vector_size(4 * Width)));
    typedef int I __attribute__((vector_size(4 * Width)));
};

// The triangle of the cell a sample falls in, by its place (u down the rows,
// v along the columns) alone: four for the fan around the centre (A left,
// B bottom, C top, D right) and two for each diagonal of the pair.
enum Fan { FanLeft, FanBottom, FanTop, FanRight };
enum Pair { PairTrBlUpper, PairTrBlLower, PairTlBrLower, PairTlBrUpper };

int fanOf(float u, float v) {
    if (u >= v && u <= 1 - v) return FanLeft;
    if (u >= v) return FanBottom;
    if (u <= 1 - v) return FanTop;
    return FanRight;
}
int pairOf(float u, float v, bool trBlDiagonal) {
    if (trBlDiagonal) return u <= 1 - v ? PairTrBlUpper : PairTrBlLower;
    return u >= v ? PairTlBrLower : PairTlBrUpper;
}

// Per cell: its corners and the differences the estimates take from them,
// for each part of the group.
template <class V>
struct CellTerms {
    V tl, tr, bl, br;
    V blMinusTl, centreLeft;    // fan left, pair top-right/bottom-left upper
    V brMinusBl, centreBottom;  // fan bottom, pair top-left/bottom-right lower
    V trMinusTl, centreTop;     // fan top, pair top-right/bottom-left upper
    V brMinusTr, centreRight;   // fan right, pair top-left/bottom-right upper
    V blMinusBr, trMinusBr;     // pair top-right/bottom-left lower
    V tlMinusBl, tlMinusTr;     // pair top-left/bottom-right
};

// Per sample of a cell: u, v and the factors the estimates multiply by.
struct Place {
    float u, v, oneMinusU, oneMinusV, twoU, twoV, twoOneMinusU, twoOneMinusV;
};

Place placeOf(float u, float v) { return {u, v, 1 - u, 1 - v, 2 * u, 2 * v, 2 * (1 - u), 2 * (1 - v)}; }

template <class V, class VI>
[[gnu::always_inline]] inline void absInto(V& sum, V& largest, const V& difference) {
    // A cast between vectors of one size keeps the bits: clearing the sign
    // bit is the absolute value.
    const V a = (V)((VI)difference & 0x7fffffff);
    sum += a;
    largest = a > largest ? a : largest;
}

template <int Width, int FanCase, int PairCase>
[[gnu::always_inline]] inline void accumulateRun(const CellTerms<typename Vec<Width>::F>* terms, const float* line,
                                                 const Place& across, const Place* places, int begin, int end,
                                                 typename Vec<Width>::F* fanSum, typename Vec<Width>::F* pairSum,
                                                 typename Vec<Width>::F* fanMax, typename Vec<Width>::F* pairMax) {
    using V = typename Vec<Width>::F;
    using VI = typename Vec<Width>::I;
    constexpr int Parts = Lanes / Width;
    const float u = across.u;
    for (int col = begin; col < end; ++col) {
        const Place& p = places[col];
        for (int part = 0; part < Parts; ++part) {
            const CellTerms<V>& t = terms[part];
            const V H = *reinterpret_cast<const V*>(line + col * Lanes + part * Width);
            V fan, pair;
            if constexpr (FanCase == FanLeft)
                fan = t.tl + u * t.blMinusTl + p.twoV * t.centreLeft;
            else if constexpr (FanCase == FanBottom)
                fan = t.bl + p.v * t.brMinusBl + across.twoOneMinusU * t.centreBottom;
            else if constexpr (FanCase == FanTop)
                fan = t.tl + p.v * t.trMinusTl + across.twoU * t.centreTop;
            else
                fan = t.tr + u * t.brMinusTr + p.twoOneMinusV * t.centreRight;
            if constexpr (PairCase == PairTrBlUpper)
                pair = t.tl + p.v * t.trMinusTl + u * t.blMinusTl;
            else if constexpr (PairCase == PairTrBlLower)
                pair = t.br + p.oneMinusV * t.blMinusBr + across.oneMinusU * t.trMinusBr;
            else if constexpr (PairCase == PairTlBrLower)
                pair = t.bl + p.v * t.brMinusBl + across.oneMinusU * t.tlMinusBl;
            else
                pair = t.tr + p.oneMinusV * t.tlMinusTr + u * t.brMinusTr;
            absInto<V, VI>(fanSum[part], fanMax[part], fan - H);
            absInto<V, VI>(pairSum[part], pairMax[part], pair - H);
        }
    }
}

template <int Width, int FanCase, class V>
[[gnu::always_inline]] inline void dispatchPair(int pairCase, const CellTerms<V>* t, const float* line,
                                                const Place& across, const Place* places, int begin, int end, V* fanSum,
                                                V* pairSum, V* fanMax, V* pairMax) {
    switch (pairCase) {
    case PairTrBlUpper:
        accumulateRun<Width, FanCase, PairTrBlUpper>(t, line, across, places, begin, end, fanSum, pairSum, fanMax,
                                                     pairMax);
        break;
    case PairTrBlLower:
        accumulateRun<Width, FanCase, PairTrBlLower>(t, line, across, places, begin, end, fanSum, pairSum, fanMax,
                                                     pairMax);
        break;
    case PairTlBrLower:
        accumulateRun<Width, FanCase, PairTlBrLower>(t, line, across, places, begin, end, fanSum, pairSum, fanMax,
                                                     pairMax);
        break;
    default:
        accumulateRun<Width, FanCase, PairTlBrUpper>(t, line, across, places, begin, end, fanSum, pairSum, fanMax,
                                                     pairMax);
        break;
    }
}

template <class V>
[[gnu::always_inline]] inline void cellTerms(CellTerms<V>& t, const float* tl, const float* tr, const float* bl,
                                             const float* br, const float* centre) {
    t.tl = *reinterpret_cast<const V*>(tl);
    t.tr = *reinterpret_cast<const V*>(tr);
    t.bl = *reinterpret_cast<const V*>(bl);
    t.br = *reinterpret_cast<const V*>(br);
    const V c = *reinterpret_cast<const V*>(centre);
    t.blMinusTl = t.bl - t.tl;
    t.centreLeft = c - (t.tl + t.bl) / 2;
    t.brMinusBl = t.br - t.bl;
    t.centreBottom = c - (t.bl + t.br) / 2;
    t.trMinusTl = t.tr - t.tl;
    t.centreTop = c - (t.tl + t.tr) / 2;
    t.brMinusTr = t.br - t.tr;
    t.centreRight = c - (t.tr + t.br) / 2;
    t.blMinusBr = t.bl - t.br;
    t.trMinusBr = t.tr - t.br;
    t.tlMinusBl = t.tl - t.bl;
    t.tlMinusTr = t.tl - t.tr;
}

// The runs of every row of a cell of side s: the triangle tests are the
// one-patch form's own, on the same u and v. False when they do not fit.
bool cellRuns(int s, const float* fraction, Run* runs, int* rowStart) {
    int count = 0;
    for (int row = 0; row <= s; ++row) {
        rowStart[row] = count;
        const float u = fraction[row];
        for (int col = 0; col <= s; ++col) {
            const float v = fraction[col];
            const Run here{col, col + 1, fanOf(u, v), pairOf(u, v, true), pairOf(u, v, false)};
            Run* last = count > rowStart[row] ? &runs[count - 1] : nullptr;
            if (last && last->fan == here.fan && last->pairTrBl == here.pairTrBl && last->pairTlBr == here.pairTlBr) {
                last->end = col + 1;
            } else {
                if (count - rowStart[row] == RunsPerRow) return false;
                runs[count++] = here;
            }
        }
    }
    rowStart[s + 1] = count;
    return true;
}

// The level of cell side s over the group's samples; sums in the order of the
// one-patch form: cells row by row, each cell's samples row by row.
template <int Width>
[[gnu::always_inline]] inline void levelSumsWith(const float* samples, int P, int s, const Run* runs,
                                                 const int* rowStart, const Place* places, float* fanOut,
                                                 float* pairOut, float* fanMaxOut, float* pairMaxOut) {
    using V = typename Vec<Width>::F;
    constexpr int Parts = Lanes / Width;
    const int side = P + 1, cells = P / s;
    auto at = [&](int x, int z) { return samples + (size_t(z) * size_t(side) + size_t(x)) * Lanes; };
    V fanSum[Parts] = {}, pairSum[Parts] = {}, fanMax[Parts] = {}, pairMax[Parts] = {};
    CellTerms<V> t[Parts];
    for (int k = 0; k < cells; ++k) {
        for (int r = 0; r < cells; ++r) {
            const int x = r * s, z = k * s;
            for (int part = 0; part < Parts; ++part) {
                const int o = part * Width;
                cellTerms(t[part], at(x, z) + o, at(x + s, z) + o, at(x, z + s) + o, at(x + s, z + s) + o,
                          at(x + s / 2, z + s / 2) + o);
            }
            const bool trBl = LevelIndex::drawsTrBlDiagonal(r, k);
            for (int row = 0; row <= s; ++row) {
                const float* line = at(x, z + row);
                const Place& across = places[row];
                for (int i = rowStart[row]; i < rowStart[row + 1]; ++i) {
                    const Run& run = runs[i];
                    const int pairCase = trBl ? run.pairTrBl : run.pairTlBr;
                    switch (run.fan) {
                    case FanLeft:
                        dispatchPair<Width, FanLeft>(pairCase, t, line, across, places, run.begin, run.end, fanSum,
                                                     pairSum, fanMax, pairMax);
                        break;
                    case FanBottom:
                        dispatchPair<Width, FanBottom>(pairCase, t, line, across, places, run.begin, run.end, fanSum,
                                                       pairSum, fanMax, pairMax);
                        break;
                    case FanTop:
                        dispatchPair<Width, FanTop>(pairCase, t, line, across, places, run.begin, run.end, fanSum,
                                                    pairSum, fanMax, pairMax);
                        break;
                    default:
                        dispatchPair<Width, FanRight>(pairCase, t, line, across, places, run.begin, run.end, fanSum,
                                                      pairSum, fanMax, pairMax);
                        break;
                    }
                }
            }
        }
    }
    std::memcpy(fanOut, fanSum, sizeof fanSum);
    std::memcpy(pairOut, pairSum, sizeof pairSum);
    std::memcpy(fanMaxOut, fanMax, sizeof fanMax);
    std::memcpy(pairMaxOut, pairMax, sizeof pairMax);
}

using LevelSums = void (*)(const float*, int, int, const Run*, const int*, const Place*, float*, float*, float*,
                           float*);

__attribute__((target("avx512f"))) void levelSums16(const float* samples, int P, int s, const Run* runs,
                                                    const int* rowStart, const Place* places, float* fanOut,
                                                    float* pairOut, float* fanMaxOut, float* pairMaxOut) {
    levelSumsWith<16>(samples, P, s, runs, rowStart, places, fanOut, pairOut, fanMaxOut, pairMaxOut);
}
__attribute__((target("avx2"))) void levelSums8(const float* samples, int P, int s, const Run* runs,
                                                const int* rowStart, const Place* places, float* fanOut,
                                                float* pairOut, float* fanMaxOut, float* pairMaxOut) {
    levelSumsWith<8>(samples, P, s, runs, rowStart, places, fanOut, pairOut, fanMaxOut, pairMaxOut);
}
void levelSums4(const float* samples, int P, int s, const Run* runs, const int* rowStart, const Place* places,
                float* fanOut, float* pairOut, float* fanMaxOut, float* pairMaxOut) {
    levelSumsWith<4>(samples, P, s, runs, rowStart, places, fanOut, pairOut, fanMaxOut, pairMaxOut);
}

// The largest |w0 h0 + w1 h1 + w2 h2 - h| over the stitched samples of one
// level, for every lane.
template <int Width>
[[gnu::always_inline]] inline void stitchedMaximaWith(const float* samples, const LevelIndex::StitchedSample* entries,
                                                      size_t count, float* out) {
    using V = typename Vec<Width>::F;
    using VI = typename Vec<Width>::I;
    constexpr int Parts = Lanes / Width;
    V largest[Parts] = {};
    for (size_t e = 0; e < count; ++e) {
        const LevelIndex::StitchedSample& s = entries[e];
        for (int part = 0; part < Parts; ++part) {
            const float* lane = samples + size_t(part) * Width;
            const V h0 = *reinterpret_cast<const V*>(lane + size_t(s.vertex[0]) * Lanes);
            const V h1 = *reinterpret_cast<const V*>(lane + size_t(s.vertex[1]) * Lanes);
            const V h2 = *reinterpret_cast<const V*>(lane + size_t(s.vertex[2]) * Lanes);
            const V h = *reinterpret_cast<const V*>(lane + size_t(s.sample) * Lanes);
            const V drawn = s.weight[0] * h0 + s.weight[1] * h1 + s.weight[2] * h2;
            const V a = (V)((VI)(drawn - h) & 0x7fffffff);
            largest[part] = a > largest[part] ? a : largest[part];
        }
    }
    std::memcpy(out, largest, sizeof largest);
}

using StitchedMaxima = void (*)(const float*, const LevelIndex::StitchedSample*, size_t, float*);
__attribute__((target("avx512f"))) void stitchedMaxima16(const float* samples, const LevelIndex::StitchedSample* e,
                                                         size_t count, float* out) {
    stitchedMaximaWith<16>(samples, e, count, out);
}
__attribute__((target("avx2"))) void stitchedMaxima8(const float* samples, const LevelIndex::StitchedSample* e,
                                                     size_t count, float* out) {
    stitchedMaximaWith<8>(samples, e, count, out);
}
void stitchedMaxima4(const float* samples, const LevelIndex::StitchedSample* e, size_t count, float* out) {
    stitchedMaximaWith<4>(samples, e, count, out);
}

int widestWidth() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return 16;
    if (__builtin_cpu_supports("avx2")) return 8;
    return 4;
}

int widthLimit = Lanes;

LevelSums levelSumsOfWidth(int width) { return width >= 16 ? levelSums16 : width >= 8 ? levelSums8 : levelSums4; }

// One row of every lane's patch, interleaved: out[col * Lanes + lane] =
// src[lane][col]. Four lanes by four columns at a time go through registers,
// so every store fills a run of the scratch instead of one float of a line.
void interleaveRow(const uint16_t* const* src, int side, float* out) {
    int col = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    auto four = [&](const uint16_t* p) {
        __m128i samples;
        std::memcpy(&samples, p, 8);  // the low half: four samples
        return _mm_cvtepi32_ps(_mm_unpacklo_epi16(samples, zero));
    };
    for (; col + 4 <= side; col += 4) {
        for (int lane = 0; lane < Lanes; lane += 4) {
            __m128 a = four(src[lane] + col), b = four(src[lane + 1] + col);
            __m128 c = four(src[lane + 2] + col), d = four(src[lane + 3] + col);
            _MM_TRANSPOSE4_PS(a, b, c, d);
            _mm_storeu_ps(out + size_t(col) * Lanes + lane, a);
            _mm_storeu_ps(out + size_t(col + 1) * Lanes + lane, b);
            _mm_storeu_ps(out + size_t(col + 2) * Lanes + lane, c);
            _mm_storeu_ps(out + size_t(col + 3) * Lanes + lane, d);
        }
    }
#endif
    for (; col < side; ++col)
        for (int lane = 0; lane < Lanes; ++lane) out[size_t(col) * Lanes + size_t(lane)] = float(src[lane][col]);
}

bool inside(int W, int P, int x, int z) { return x >= 0 && z >= 0 && x + P < W && z + P < W; }

}  // namespace

int vectorWidth() {
    static const int widest = widestWidth();
    return std::min(widest, widthLimit);
}

void limitVectorWidth(int width) { widthLimit = width; }

// The scratch is mapped from the system and given back whole (base/Pages.h).
Workspace::Workspace(int P) : patchSize(P) {
    if (!LevelIndex::validPatchSize(P)) return;
    const size_t sampleBytes = size_t(P + 1) * size_t(P + 1) * Lanes * sizeof(float);
    const size_t runBytes = size_t(P + 1) * RunsPerRow * sizeof(Run);
    bytes = sampleBytes + runBytes + size_t(P + 2) * sizeof(int);
    void* block = mapPages(bytes);
    if (!block) return;
    samples = static_cast<float*>(block);
    runs = reinterpret_cast<Run*>(static_cast<unsigned char*>(block) + sampleBytes);
    rowStart = reinterpret_cast<int*>(static_cast<unsigned char*>(block) + sampleBytes + runBytes);
}

Workspace::~Workspace() {
    unmapPages(samples, bytes);
}

bool computeGroup(Workspace& work, const uint16_t* heightmap, int vertsPerSide, int patchSize, const int* xs,
                  const int* zs, float* const* errors, int count, float* const* largest) {
    const int levels = LevelIndex::levelCount(patchSize);
    const int W = vertsPerSide, P = patchSize, side = P + 1;
    if (levels == 0 || !work.ok() || work.patchSize != P || !heightmap || count < 1 || count > Lanes) return false;
    // Lanes without a patch of their own repeat a patch that lies inside;
    // their sums are dropped.
    int lanePatch[Lanes];
    int used = 0;
    for (int i = 0; i < count; ++i)
        if (errors[i] && inside(W, P, xs[i], zs[i])) lanePatch[used++] = i;
    work.groupUsed = used;
    std::copy(lanePatch, lanePatch + used, work.groupPatches);
    if (used == 0) return true;
    for (int lane = used; lane < Lanes; ++lane) lanePatch[lane] = lanePatch[0];
    for (int row = 0; row < side; ++row) {
        const uint16_t* src[Lanes];
        for (int lane = 0; lane < Lanes; ++lane) {
            const int i = lanePatch[lane];
            src[lane] = heightmap + size_t(zs[i] + row) * size_t(W) + size_t(xs[i]);
        }
        interleaveRow(src, side, work.samples + size_t(row) * size_t(side) * Lanes);
    }
    const LevelSums levelSums = levelSumsOfWidth(vectorWidth());
    const float samples = float(P + 1) * float(P + 1);
    Place places[129];
    float fraction[129];
    alignas(64) float fanSums[Lanes], pairSums[Lanes], fanMaxima[Lanes], pairMaxima[Lanes];
    for (int i = 1; i <= levels / 2; ++i) {
        const int s = 1 << i;
        for (int offset = 0; offset <= s; ++offset) fraction[offset] = float(offset) / float(s);
        for (int offset = 0; offset <= s; ++offset) places[offset] = placeOf(fraction[offset], fraction[offset]);
        if (!cellRuns(s, fraction, work.runs, work.rowStart)) return false;
        levelSums(work.samples, P, s, work.runs, work.rowStart, places, fanSums, pairSums, fanMaxima, pairMaxima);
        for (int lane = 0; lane < used; ++lane) {
            float* e = errors[lanePatch[lane]];
            e[2 * i] = std::max(e[2 * i], pairSums[lane] / samples);
            e[2 * i - 1] = std::max(e[2 * i - 1], fanSums[lane] / samples);
            if (float* m = largest ? largest[lanePatch[lane]] : nullptr) {
                m[2 * i] = std::max(m[2 * i], pairMaxima[lane]);
                m[2 * i - 1] = std::max(m[2 * i - 1], fanMaxima[lane]);
            }
        }
    }
    return true;
}

bool addStitchedGroup(const Workspace& work, const std::vector<std::vector<LevelIndex::StitchedSample>>& stitched,
                      float* const* out, int count) {
    if (!work.ok() || !out || count < 1 || count > Lanes) return false;
    const int width = vectorWidth();
    const StitchedMaxima maxima = width >= 16 ? stitchedMaxima16 : width >= 8 ? stitchedMaxima8 : stitchedMaxima4;
    alignas(64) float lanes[Lanes];
    for (size_t slot = 0; slot < stitched.size(); ++slot) {
        if (stitched[slot].empty()) continue;
        maxima(work.samples, stitched[slot].data(), stitched[slot].size(), lanes);
        for (int lane = 0; lane < work.groupUsed; ++lane) {
            const int i = work.groupPatches[lane];
            if (i < count && out[i]) out[i][slot] = std::max(out[i][slot], lanes[lane]);
        }
    }
    return true;
}

}  // namespace PatchErrors
