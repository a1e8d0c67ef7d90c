// veln-assetgen: writes the viewer's textures, fonts and heightmaps.
//   veln-assetgen [--out DIR] [--seed N] [--large] [--contact-sheet FILE.png]
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "AssetSet.h"

namespace {

// Turns the command line into an Options record and hands it to generateAll together with standard
// output and standard error. Arguments are read left to right, so a repeated option keeps its last
// value, and the first bad one stops the run before anything is generated. The exit status is 0
// for success or help, 1 when generateAll fails and 2 for a mistake on the command line.
void usage() {
    std::cerr << "usage: veln-assetgen [--out DIR] [--seed N] [--large] [--contact-sheet FILE.png]\n"
                 "  --out DIR             folder to write into (default: current folder)\n"
                 "  --seed N              random seed (default " << assetgen::kDefaultSeed << "); same seed, same bytes\n"
                 "  --large               also write terrain4096.raw (33 MB)\n"
                 "  --contact-sheet FILE  write a PNG showing every texture\n";
}

bool parseSeed(const char* text, uint32_t& seed) {
    char* end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 10);
    // strtoull wraps negatives ("-18446744073709551615" would give 1), hence the sign test.
    // Numbers too long for 64 bits come back as the largest value, which the range test refuses.
    if (!*text || *end || v > 0xFFFFFFFFull || text[0] == '-') return false;
    seed = uint32_t(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    assetgen::Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "--out" && hasValue) {
            options.outDir = argv[++i];
        } else if (arg == "--seed" && hasValue) {
            if (!parseSeed(argv[++i], options.seed)) {
                std::cerr << "veln-assetgen: --seed wants a number from 0 to 4294967295\n";
                return 2;
            }
        } else if (arg == "--large") {
            options.large = true;
        } else if (arg == "--contact-sheet" && hasValue) {
            options.contactSheet = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        } else {
            std::cerr << "veln-assetgen: unknown or incomplete option " << arg << "\n";
            usage();
            return 2;
        }
    }
    return assetgen::generateAll(options, std::cout, std::cerr) ? 0 : 1;
}
