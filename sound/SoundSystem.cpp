// Placeholder sound layer: the device is opened and closed; sources and
// buffers come later.
#include "sound/SoundSystem.h"

#include <AL/alut.h>

namespace {
bool running = false;
}

namespace SoundSystem {
std::list<ALuint>& sources() {
    static std::list<ALuint> l;
    return l;
}
std::map<std::string, ALuint>& buffers() {
    static std::map<std::string, ALuint> m;
    return m;
}
ALuint CreateSource() { return 0; }
void SetSourcePosition(ALuint, const float*, const float*) {}
void SetListener(const float*, const float*) {}
void Shutdown() {}
}  // namespace SoundSystem

void Sound::Load(const char*) {}
void Sound::Play(ALuint, bool) {}

bool startAudio() {
    running = alutInit(nullptr, nullptr) == AL_TRUE && alGetError() == AL_NO_ERROR;
    return running;
}
void stopAudio() {
    if (running) alutExit();
    running = false;
}
bool audioRunning() { return running; }
