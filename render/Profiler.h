#pragma once
// Named interval counters in cycle-counter ticks, shown as graph boxes.
#include <cstdint>
#include <string>
#include <vector>

#include "base/Timer.h"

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
    // One start/stop pair of `ticks` that took `seconds` of wall-clock time:
    // gathers it and flushes an average into the ring once the interval is
    // full. Stop measures and calls this.
    void AddSample(int64_t ticks, float seconds);
    void Draw(float x, float y, float scale);
};

namespace Profiler {

extern bool enabled;
extern unsigned tickOverhead;
extern unsigned ticksPerFrame;
// Overlay units the boxes move down by, so that lines drawn under the FPS
// line (the position line) stay clear of them. 0: the boxes start at 3.5.
extern float topOffset;

std::vector<ProfileCounter*>& counters();

// Ring slots for a counter: span / interval (or span when the interval is 0),
// at least 2 so that the graph step and the average never divide by zero,
// and at most maxHistorySize.
constexpr unsigned maxHistorySize = 100000;
unsigned historySizeFor(float interval, float historySpan);

// Box layout for `count` counters: the common scale, boxes per column, and
// the top-left corner of box `index`.
float boxScale(size_t count);
unsigned boxesPerColumn(float scale);
void boxPosition(size_t index, size_t count, float& x, float& y);

struct Unit {
    const char* name;
    unsigned divisor;
};
Unit unitFor(unsigned maxTicks);

// The texts of a counter's box.
struct Labels {
    std::string figures;    // max, average, min with their frame shares
    std::string fullScale;  // top right
    std::string span;       // bottom left
    std::string newest;     // bottom right
};
Labels labelsFor(const ProfileCounter& counter);
ProfileCounter* CreateCounter(const char* name, float interval, float historySpan);
void Draw();

}  // namespace Profiler
