#pragma once
// The two heightmap algorithms that need no GL: the random generator and the
// height query. Both work on a square of W x W unsigned 16-bit samples stored
// row-major with rows along z (sample (x, z) is element z * W + x).
#include <cstdint>

#include "terrain/HeightScale.h"

// Fills the first N x N samples of a map of size N (W = N + 1) by
// diamond-square with wrap-around; row and column N are left as they are.
// `random` yields values 0 .. 32767 (standardRandom by default).
void diamondSquare(uint16_t* heightmap, int mapSize, int (*random)() = nullptr);

// A number of the C library's generator brought to 0 .. 32767, the range the
// generator's noise is scaled for: glibc's rand() reaches 2^31 - 1, and
// taken as it is it would turn every sample into wrapped-around noise.
int toRandomRange(int value);
// std::rand() in 0 .. 32767.
int standardRandom();

// World height near centred world position (x, z): the higher of the planar
// estimate and the highest sample within `radius` samples of the nearest one,
// stood up as `heights` says. 0 outside the map (and for a position that is
// not a number).
float heightAtSamples(const uint16_t* heightmap, int vertsPerSide, float x, float z, int radius,
                      const HeightScale& heights = {});
