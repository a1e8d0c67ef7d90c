/*
 * Chooses the cycle counter at compile time: the time-stamp counter on x86, the steady clock
 * elsewhere.
 */
#include "base/Platform.h"

#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define VELN_HAVE_TSC 1
#endif

uint64_t platformReadCounter() {
#ifdef VELN_HAVE_TSC
    unsigned a, b, c, d;
    __cpuid(0, a, b, c, d);  // serialise: earlier instructions finish first
    return __rdtsc();
#else
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
#endif
}

bool platformCounterFrequencyKnown(double* ticksPerSecond) {
#ifdef VELN_HAVE_TSC
    (void)ticksPerSecond;
    return false;
#else
    *ticksPerSecond = 1e9;
    return true;
#endif
}

uint32_t platformMilliseconds() {
    using namespace std::chrono;
    // The cast keeps the low 32 bits, so the count wraps after about 49.7 days; compare readings
    // by unsigned subtraction.
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
