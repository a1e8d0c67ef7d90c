/*
 * Splits the items into contiguous ranges, starts a thread for each but the last and joins them
 * before returning, so `work` needs to outlive only the call.
 */
#include "terrain/BuildThreads.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace {
int chosenThreads = 0;
}

void setBuildThreads(int threads) { chosenThreads = std::clamp(threads, 0, MaxBuildThreads); }

int buildThreads() {
    if (chosenThreads > 0) return chosenThreads;
    const int hardware = static_cast<int>(std::thread::hardware_concurrency());
    // hardware_concurrency may return 0 when the count is unknown; the clamp makes that one
    // thread.
    return std::clamp(hardware, 1, MaxBuildThreads);
}

void parallelForRanges(int count, const std::function<void(int begin, int end)>& work) {
    if (count <= 0) return;
    const int threads = std::min(buildThreads(), count);
    std::vector<std::thread> workers;
    workers.reserve(static_cast<size_t>(threads));
    int begin = 0;
    // The calling thread takes the last range itself.
    for (int t = 0; t < threads - 1; ++t) {
        // Widened so the product cannot overflow int. Ten items on 4 threads end at 2, 5, 7 and
        // 10.
        const int end = static_cast<int>(static_cast<long long>(count) * (t + 1) / threads);
        try {
            workers.emplace_back(work, begin, end);
        } catch (const std::system_error&) {
            work(begin, end);
        }
        begin = end;
    }
    work(begin, count);
    for (std::thread& worker : workers) worker.join();
}
