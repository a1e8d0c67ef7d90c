/*
 * Declares summaries of a list of doubles; percentile sorts its own copy, leaving the caller's
 * order alone.
 */
#pragma once
// Order statistics of per-frame figures.
#include <vector>

double percentile(std::vector<double> values, double fraction);
double median(const std::vector<double>& values);
double sum(const std::vector<double>& values);
double mean(const std::vector<double>& values);
double maximum(const std::vector<double>& values);
