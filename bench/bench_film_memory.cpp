// Memory the film encoder holds (video/Mp4Encoder at its settings) at a few
// sizes: the growth of the peak resident set over encoding 90 frames of a
// moving picture into a file, in a fresh process per size.
//   build/test/bench/bench_film_memory WIDTH HEIGHT [FILE]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "video/Mp4Encoder.h"

namespace {

double peakResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) * 1024;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_film_memory WIDTH HEIGHT [FILE]\n");
        return 2;
    }
    const int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
    const char* path = argc > 3 ? argv[3] : "/tmp/bench_film_memory.mp4";
    std::vector<unsigned char> frame(static_cast<size_t>(width) * height * 4);
    // The frame itself is the caller's: touched before the first figure.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<unsigned char>(i * 7);
    const double before = peakResidentBytes();
    std::FILE* file = std::fopen(path, "wb");
    Mp4Encoder encoder;
    std::string error;
    if (!file || !encoder.Open(file, width, height, 30, error)) {
        std::fprintf(stderr, "open: %s\n", error.c_str());
        return 1;
    }
    for (int n = 0; n < 90; ++n) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                unsigned char* p = &frame[(static_cast<size_t>(y) * width + x) * 4];
                const double v = std::sin((x + 4 * n) * 0.02) * std::cos((y - 3 * n) * 0.015);
                p[0] = static_cast<unsigned char>(120 + 100 * v);
                p[1] = static_cast<unsigned char>((x * 3 + y + n * 5) & 255);
                p[2] = static_cast<unsigned char>(((x ^ y) + n) & 255);
            }
        if (!encoder.Encode(frame.data(), error)) {
            std::fprintf(stderr, "encode: %s\n", error.c_str());
            return 1;
        }
    }
    if (!encoder.Finish(error)) {
        std::fprintf(stderr, "finish: %s\n", error.c_str());
        return 1;
    }
    std::fclose(file);
    const double grown = peakResidentBytes() - before;
    std::printf("%d x %d: encoder peak %.1f MB, %.1f bytes a pixel\n", width, height, grown / 1048576,
                grown / (double(width) * height));
    return 0;
}
