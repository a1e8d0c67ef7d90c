#pragma once
// Spreading a map build's independent per-patch work over the processor's
// cores. Each worker takes one contiguous range of items, so every item is
// computed by exactly the code a single thread would run on it and the
// result does not depend on how many threads shared the work.
#include <functional>

// Threads a build uses: the number set by setBuildThreads, or with 0 (the
// default) the hardware's count, at most MaxBuildThreads.
constexpr int MaxBuildThreads = 8;
void setBuildThreads(int threads);
int buildThreads();

// Calls work(begin, end) on disjoint ranges covering 0 .. count - 1, one
// range per thread, and returns when all are done. Ranges run on the calling
// thread when a thread cannot be started.
void parallelForRanges(int count, const std::function<void(int begin, int end)>& work);
