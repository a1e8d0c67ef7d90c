#pragma once
// Cycle-counter stopwatch, calibrated once at start-up.
#include <cstdint>

uint64_t readTicks();

// Where readTicks reads from: null for the processor's counter; tests give a
// counter of their own to drive every Timer through chosen intervals.
using TickSource = uint64_t (*)();
void setTickSource(TickSource source);

// Busy-waits about a second against the millisecond clock and sets
// secondsPerTick (and the tick overhead).
void calibrateTimer();

extern float secondsPerTick;
extern int32_t timerTickOverhead;

struct Timer {
    uint64_t start = 0;

    Timer() { reset(); }
    void reset();
    // Seconds since the last reset.
    float elapsed() const;
    // Seconds since the last reset or tick, then restart from the counter
    // value just read, so consecutive ticks measure back-to-back intervals.
    float tick();
};
