/*
 * Averages 2x2 blocks channel by channel to make the next smaller image; with an odd side above 1,
 * the last row or column is left out.
 */
#include "Image.h"

namespace assetgen {

Image downsample(const Image& src) {
    int w = std::max(1, src.width / 2);
    int h = std::max(1, src.height / 2);
    Image dst(w, h, src.channels);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int x0 = std::min(src.width - 1, 2 * x), x1 = std::min(src.width - 1, 2 * x + 1);
            int y0 = std::min(src.height - 1, 2 * y), y1 = std::min(src.height - 1, 2 * y + 1);
            for (int c = 0; c < src.channels; ++c) {
                int sum = src.at(x0, y0)[c] + src.at(x1, y0)[c] + src.at(x0, y1)[c] + src.at(x1, y1)[c];
                // Adding 2 rounds to nearest: a sum of 7 gives 2, not 1.
                dst.at(x, y)[c] = uint8_t((sum + 2) / 4);
            }
        }
    }
    return dst;
}

}  // namespace assetgen
