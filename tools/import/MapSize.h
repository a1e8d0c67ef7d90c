#pragma once
#include <string>
// Choice of the map size N and the patch size P the viewer is told to use.

namespace vimport {

constexpr int kMinMapSize = 2;
constexpr int kMaxMapSize = 32768;
constexpr int kMaxPatchSize = 128;
// The default stops here: N = 8192 takes about 400 MB in the viewer and up to
// 1.2 GB to make; larger maps only fly on a strong machine, so they are made
// only when --size asks for them.
constexpr int kLargestDefaultMapSize = 8192;

bool isPowerOfTwo(long long v);

// N for a window `pixelsAcross` source pixels along its longer side on the
// ground: the requested size when one is given (0 = none), otherwise the
// smallest power of two whose N + 1 samples are at least as many as the
// pixels, so that every measured pixel keeps a sample (at least 2, at most
// `largest`). Returns 0 and says why in `error` when the request is not allowed.
int chooseMapSize(double pixelsAcross, int requested, std::string& error, int largest = kLargestDefaultMapSize);

// A patch size that gives a patch grid of about 256 x 256 for large maps (16
// up to N = 4096), never above 128 or N. The viewer chooses one level per
// patch, so the patch nearest the eye is drawn whole at the level its
// nearest point needs: a patch that grows with the map (the old N / 64)
// made a frame's triangles grow with the map's samples, not with the
// picture (N43E007 at 8192, patch size 128: 8.9 times the 1024 map's
// triangles in the same views at the pixel bound 3; at 32, 2.1 times).
int suggestPatchSize(int mapSize);

}  // namespace vimport
