#pragma once
// Reading a heightmap file's samples. A regular file is read in one range per
// build thread at once: the copy out of the file cache and the page faults of
// the freshly allocated heightmap are most of a large map's reading time, and
// both spread over the cores. Anything else (a pipe, a FIFO) is read front to
// back as a stream.
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Reads up to `wanted` 2-byte samples from the start of `file` into
// `samples` as they lie in the file (no byte swapping) and returns how many
// complete samples were read before the file ended or failed. Bytes past
// that count are left undefined.
size_t readHeightmapSamples(FILE* file, uint16_t* samples, size_t wanted);
