/*
 * Reduces lists of samples to single figures, with the median taken as a percentile; empty lists
 * give 0.
 */
#include "bench/flight/FrameStats.h"

#include <algorithm>
#include <cmath>
#include <numeric>

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // Nearest rank: the smallest value with at least `fraction` of the values
    // at or below it.
    const size_t rank = size_t(std::ceil(fraction * double(values.size())));
    // Ranks count from 1: a fraction of 0.5 over four values picks the second smallest. The clamp
    // lets fraction 0 give the minimum.
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

double median(const std::vector<double>& values) { return percentile(values, 0.5); }

double sum(const std::vector<double>& values) { return std::accumulate(values.begin(), values.end(), 0.0); }

double mean(const std::vector<double>& values) { return values.empty() ? 0 : sum(values) / double(values.size()); }

double maximum(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}
