#include "terrain/HeightmapFile.h"

#include <vector>

#include "base/RegularFile.h"
#include "terrain/BuildThreads.h"

size_t readHeightmapSamples(FILE* file, uint16_t* samples, size_t wanted) {
    if (!file || !samples || wanted == 0) return 0;
    if (!isRegularOpenFile(file))
        return std::fread(samples, sizeof(uint16_t), wanted, file);

    // One range per thread, whole samples each. The samples read are those
    // of the ranges read in full, up to the first that was not.
    const int ranges = buildThreads();
    std::vector<size_t> read(static_cast<size_t>(ranges), 0);
    auto start = [&](int range) { return wanted * static_cast<size_t>(range) / static_cast<size_t>(ranges) * 2; };
    auto* out = reinterpret_cast<unsigned char*>(samples);
    parallelForRanges(ranges, [&](int begin, int end) {
        for (int r = begin; r < end; ++r)
            read[size_t(r)] = readFileAt(file, out + start(r), start(r + 1) - start(r), static_cast<long long>(start(r)));
    });
    size_t total = 0;
    for (int r = 0; r < ranges; ++r) {
        total += read[size_t(r)];
        if (read[size_t(r)] < start(r + 1) - start(r)) break;
    }
    return total / sizeof(uint16_t);
}
