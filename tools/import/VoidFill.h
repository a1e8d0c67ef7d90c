#pragma once
// Fills the voids of a square elevation grid from their surroundings.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vimport {

// `values` and `valid` hold width x height samples, x fastest. Every sample whose
// `valid` entry is 0 gets a smooth blend of the valid samples around it (a
// push-pull pyramid: averages of ever larger blocks, interpolated back down),
// so a hole becomes neither a pit nor a spike: every filled value lies within
// the range of the valid ones. Returns the number of samples filled; when no
// sample is valid nothing changes and 0 is returned.
size_t fillVoids(std::vector<float>& values, const std::vector<uint8_t>& valid, int width, int height);

}  // namespace vimport
