// Painting a base map coloured by a ramp (gdaldem color-relief text): the
// time per texel with a ramp of 3 entries and one of 60000, and a colour
// lookup alone. Each texel looks its colour up once, so the lookup's cost in
// the number of entries decides whether a long ramp paints as fast as a
// short one.
#include <benchmark/benchmark.h>

#include <string>

#include "BaseMap.h"

namespace {

// Entries evenly over 0 .. 1000 m, colours going round.
vimport::ColourRamp rampOf(int entries) {
    std::string text;
    for (int i = 0; i < entries; ++i)
        text += std::to_string(1000.0 * i / (entries - 1)) + " " + std::to_string(i % 256) + " " +
                std::to_string((i * 7) % 256) + " 90\n";
    vimport::ColourRamp ramp;
    std::string error;
    vimport::parseColourRamp(text, 0, 1000, ramp, error);
    return ramp;
}

void BM_RampLookup(benchmark::State& state) {
    const vimport::ColourRamp ramp = rampOf(int(state.range(0)));
    double metres = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ramp.at(metres));
        metres = metres > 1000 ? 0 : metres + 0.37;
    }
}
BENCHMARK(BM_RampLookup)->Arg(3)->Arg(60000);

// A 257 x 257 map rising from 0 to 1000 m across, painted at 1024 texels.
void BM_PaintWithRamp(benchmark::State& state) {
    const vimport::ColourRamp ramp = rampOf(int(state.range(0)));
    assetgen::Heightmap map;
    map.size = 256;
    map.samples.resize(257 * 257);
    for (int z = 0; z <= 256; ++z)
        for (int x = 0; x <= 256; ++x) map.samples[size_t(z) * 257 + x] = uint16_t(x * 200);
    vimport::BaseMapStyle style;
    vimport::GroundMetres metres;
    metres.perSample = 1000.0 / (256 * 200);
    style.metres = metres;
    style.ramp = &ramp;
    const int size = 1024;
    for (auto _ : state) benchmark::DoNotOptimize(vimport::paintBaseMap(map, size, style).pixels.data());
    state.counters["ns/texel"] = benchmark::Counter(
        double(size) * size, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PaintWithRamp)->Arg(3)->Arg(60000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
