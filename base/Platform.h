#pragma once
// The two clocks the system is built on: the processor's cycle counter and a
// monotonic millisecond clock.
#include <cstdint>

// Cycle counter read after a serialising instruction (cpuid + rdtsc on
// x86-64; a monotonic nanosecond counter elsewhere).
uint64_t platformReadCounter();

// True when platformReadCounter has a fixed, known frequency (the fallback
// counter) rather than one that must be calibrated.
bool platformCounterFrequencyKnown(double* ticksPerSecond);

// Monotonic millisecond clock.
uint32_t platformMilliseconds();
