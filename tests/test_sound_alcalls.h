#pragma once
// Counts the OpenAL calls the sound layer makes. These definitions take the
// place of the library's entry points in the test program and forward to the
// real ones; include this header in one test file per program only.
#include <dlfcn.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <AL/al.h>

namespace alcalls {
// Calls by function name, and the names passed to the delete calls in order.
inline std::map<std::string, int> counts;
inline std::vector<std::pair<std::string, ALuint>> deletions;
inline int total() {
    int n = 0;
    for (auto& entry : counts) n += entry.second;
    return n;
}
inline void reset() {
    counts.clear();
    deletions.clear();
}
}  // namespace alcalls

#define VELN_AL_FORWARD(ret, name, params, args)                                               \
    extern "C" ret AL_APIENTRY name params {                                                   \
        ++alcalls::counts[#name];                                                              \
        static auto real = reinterpret_cast<decltype(&name)>(dlsym(RTLD_NEXT, #name));         \
        return real args;                                                                      \
    }

VELN_AL_FORWARD(void, alGenSources, (ALsizei n, ALuint* names), (n, names))
VELN_AL_FORWARD(void, alGenBuffers, (ALsizei n, ALuint* names), (n, names))
VELN_AL_FORWARD(void, alBufferData, (ALuint b, ALenum f, const ALvoid* d, ALsizei s, ALsizei r), (b, f, d, s, r))
VELN_AL_FORWARD(void, alSourcei, (ALuint s, ALenum p, ALint v), (s, p, v))
VELN_AL_FORWARD(void, alSourcefv, (ALuint s, ALenum p, const ALfloat* v), (s, p, v))
VELN_AL_FORWARD(void, alSourcePlay, (ALuint s), (s))
VELN_AL_FORWARD(void, alListenerfv, (ALenum p, const ALfloat* v), (p, v))
VELN_AL_FORWARD(ALenum, alGetError, (void), ())

extern "C" void AL_APIENTRY alDeleteSources(ALsizei n, const ALuint* names) {
    ++alcalls::counts["alDeleteSources"];
    for (ALsizei i = 0; i < n; ++i) alcalls::deletions.emplace_back("source", names[i]);
    static auto real = reinterpret_cast<decltype(&alDeleteSources)>(dlsym(RTLD_NEXT, "alDeleteSources"));
    real(n, names);
}

extern "C" void AL_APIENTRY alDeleteBuffers(ALsizei n, const ALuint* names) {
    ++alcalls::counts["alDeleteBuffers"];
    for (ALsizei i = 0; i < n; ++i) alcalls::deletions.emplace_back("buffer", names[i]);
    static auto real = reinterpret_cast<decltype(&alDeleteBuffers)>(dlsym(RTLD_NEXT, "alDeleteBuffers"));
    real(n, names);
}
