/*
 * Turns tick differences into seconds. calibrateTimer must run first: until then secondsPerTick is
 * 0 and so are the times. A source from setTickSource serves calibration and timing alike.
 */
#include "base/Timer.h"

#include <cstdlib>

#include "base/Platform.h"

float secondsPerTick = 0;
int32_t timerTickOverhead = 0;

namespace {
TickSource tickSource = nullptr;
}

void setTickSource(TickSource source) { tickSource = source; }

uint64_t readTicks() { return tickSource ? tickSource() : platformReadCounter(); }

namespace {

uint32_t waitForMilliseconds(uint32_t from, uint32_t span) {
    uint32_t now;
    // Unsigned subtraction survives the clock's wrap: from 4294967295 to 4 counts 5.
    while ((now = platformMilliseconds()) - from < span) {
    }
    return now;
}

}  // namespace

void calibrateTimer() {
    uint64_t first = readTicks();
    uint64_t second = readTicks();
    timerTickOverhead = std::abs(static_cast<int32_t>(second - first));

    double known;
    if (platformCounterFrequencyKnown(&known)) {
        secondsPerTick = static_cast<float>(1.0 / known);
        return;
    }

    // Starting just after a millisecond change keeps a partial millisecond out of the measured
    // second.
    uint32_t edge = waitForMilliseconds(platformMilliseconds(), 1);
    uint64_t start = readTicks();
    waitForMilliseconds(edge, 1000);
    uint64_t end = readTicks();
    int64_t ticks = static_cast<int64_t>(end - start) - timerTickOverhead;
    secondsPerTick = static_cast<float>(1.0 / static_cast<double>(ticks));
}

void Timer::reset() { start = readTicks(); }

float Timer::elapsed() const {
    return static_cast<float>(static_cast<double>(readTicks() - start) * secondsPerTick);
}

float Timer::tick() {
    uint64_t now = readTicks();
    float seconds = static_cast<float>(static_cast<double>(now - start) * secondsPerTick);
    // The same reading ends this interval and starts the next, so no ticks fall between them.
    start = now;
    return seconds;
}
