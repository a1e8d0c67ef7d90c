#include "terrain/HeightmapFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "terrain/BuildThreads.h"

namespace {

// Reads [offset, offset + size) of the file into `out`; returns the bytes
// read, fewer only where the file ends or a read fails.
size_t readRange(int fd, unsigned char* out, size_t size, off_t offset) {
    size_t done = 0;
    while (done < size) {
        const ssize_t got = pread(fd, out + done, size - done, offset + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

}  // namespace

size_t readHeightmapSamples(FILE* file, uint16_t* samples, size_t wanted) {
    if (!file || !samples || wanted == 0) return 0;
    const int fd = fileno(file);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return std::fread(samples, sizeof(uint16_t), wanted, file);

    // One range per thread, whole samples each. The samples read are those
    // of the ranges read in full, up to the first that was not.
    const int ranges = buildThreads();
    std::vector<size_t> read(static_cast<size_t>(ranges), 0);
    auto start = [&](int range) { return wanted * static_cast<size_t>(range) / static_cast<size_t>(ranges) * 2; };
    auto* out = reinterpret_cast<unsigned char*>(samples);
    parallelForRanges(ranges, [&](int begin, int end) {
        for (int r = begin; r < end; ++r)
            read[size_t(r)] = readRange(fd, out + start(r), start(r + 1) - start(r), static_cast<off_t>(start(r)));
    });
    size_t total = 0;
    for (int r = 0; r < ranges; ++r) {
        total += read[size_t(r)];
        if (read[size_t(r)] < start(r + 1) - start(r)) break;
    }
    return total / sizeof(uint16_t);
}
