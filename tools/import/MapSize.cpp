/*
 * Turns a pixel count or a requested size into the map size, and a map size into a patch size.
 */
#include <string>

#include "MapSize.h"

namespace vimport {

bool isPowerOfTwo(long long v) { return v > 0 && (v & (v - 1)) == 0; }

int chooseMapSize(double pixelsAcross, int requested, std::string& error, int largest) {
    if (requested != 0) {
        if (requested > kMaxMapSize) {
            error = "size " + std::to_string(requested) + " is larger than the largest map size, 32768";
            return 0;
        }
        if (requested < kMinMapSize || !isPowerOfTwo(requested)) {
            error = "size " + std::to_string(requested) + " is not a power of two from 2 to 32768";
            return 0;
        }
        return requested;
    }
    // 1025 pixels give 1024, whose 1025 samples hold them; 1026 give 2048. The 1e-6 keeps rounding
    // noise from doubling the map.
    int n = kMinMapSize;
    while (n < largest && double(n + 1) < pixelsAcross - 1e-6) n *= 2;
    return n;
}

int suggestPatchSize(int mapSize) {
    if (mapSize <= 16) return mapSize;
    int p = mapSize / 256;
    if (p < 16) p = 16;
    return p > kMaxPatchSize ? kMaxPatchSize : p;
}

}  // namespace vimport
