// The OpenAL device and its one context, opened and closed through ALUT.
#include <AL/alut.h>

#include "sound/SoundSystem.h"

namespace {
// True while ALUT holds an open device with a current context; every sound
// operation checks it so that nothing reaches OpenAL without a context.
bool contextOpen = false;
}  // namespace

bool startAudio() {
    if (!contextOpen) contextOpen = alutInit(nullptr, nullptr) == AL_TRUE;
    return contextOpen && alGetError() == AL_NO_ERROR;
}

void stopAudio() {
    if (!contextOpen) return;
    // Names left in the registries die with the context; drop them now so a
    // later start never hands out a stale one.
    SoundSystem::Shutdown();
    alutExit();
    contextOpen = false;
}

bool audioRunning() { return contextOpen; }
