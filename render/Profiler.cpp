// Placeholder: counters exist but measure and draw nothing yet.
#include "render/Profiler.h"

ProfileCounter::ProfileCounter(const char* n, float i, float span) : interval(i), name(n), historySpan(span) {}
ProfileCounter::~ProfileCounter() {}
void ProfileCounter::Start() {}
void ProfileCounter::Stop() {}
void ProfileCounter::Draw(float, float, float) {}

namespace Profiler {
bool enabled = true;
unsigned tickOverhead = 0;
unsigned ticksPerFrame = 0;
std::vector<ProfileCounter*>& counters() {
    static std::vector<ProfileCounter*> v;
    return v;
}
ProfileCounter* CreateCounter(const char* name, float interval, float span) {
    ProfileCounter* c = new ProfileCounter(name, interval, span);
    counters().push_back(c);
    return c;
}
void Draw() {}
}  // namespace Profiler
