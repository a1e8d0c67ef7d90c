#pragma once
// Named interval counters in cycle-counter ticks, shown as graph boxes.
#include <cstdint>
#include <string>
#include <vector>

#include "app/Timer.h"

class ProfileCounter {
public:
    Timer timer;
    unsigned* history = nullptr;
    float interval = 0;
    unsigned historyPos = 0;
    unsigned sampleCount = 0;
    unsigned historySize = 0;
    float elapsed = 0;
    std::string name;
    float xStep = 0;
    float yScale = 1;
    float historySpan = 0;
    uint64_t startTicks = 0;
    int64_t accumulatedTicks = 0;
    unsigned minTicks = 0, maxTicks = 0;
    unsigned averageTicks = 0;
    unsigned historyTotal = 0;

    ProfileCounter(const char* name, float interval, float historySpan);
    ~ProfileCounter();
    ProfileCounter(const ProfileCounter&) = delete;
    ProfileCounter& operator=(const ProfileCounter&) = delete;

    void Start();
    void Stop();
    void Draw(float x, float y, float scale);
};

namespace Profiler {

extern bool enabled;
extern unsigned tickOverhead;
extern unsigned ticksPerFrame;

std::vector<ProfileCounter*>& counters();
ProfileCounter* CreateCounter(const char* name, float interval, float historySpan);
void Draw();

}  // namespace Profiler
