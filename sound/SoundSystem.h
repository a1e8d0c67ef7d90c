#pragma once
// Thin layer over OpenAL: sources, buffers loaded from WAV files, the
// listener, and their release at exit.
#include <list>
#include <map>
#include <string>

#include <AL/al.h>

namespace SoundSystem {

std::list<ALuint>& sources();
std::map<std::string, ALuint>& buffers();

ALuint CreateSource();
void SetSourcePosition(ALuint source, const float position[3], const float* velocity);
void SetListener(const float transform[16], const float* velocity);
void Shutdown();

}  // namespace SoundSystem

class Sound {
public:
    ALuint buffer = 0;

    void Load(const char* fileName);
    void Play(ALuint source, bool loop);
};

// Audio device start and stop, used by start-up and shutdown.
// Start returns false when no device or context could be had.
bool startAudio();
void stopAudio();
bool audioRunning();
