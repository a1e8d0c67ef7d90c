// Sound buffers loaded from WAV files, shared by file name, and their playback.
#include <cstring>
#include <string>

#include <AL/alut.h>

#include "base/Log.h"
#include "sound/ALReport.h"
#include "sound/SoundSystem.h"

namespace {

bool endsInWav(const char* fileName) {
    std::size_t length = std::strlen(fileName);
    return length >= 3 && std::strcmp(fileName + length - 3, "wav") == 0;
}

// Decodes the file into `buffer`. When ALUT cannot read it, its loader hands
// back no data and leaves the other outputs untouched, so they start zeroed
// and nothing reaches alBufferData.
void fillFromWav(ALuint buffer, const char* fileName) {
    ALenum format = 0;
    ALvoid* data = nullptr;
    ALsizei size = 0;
    ALsizei frequency = 0;
    ALboolean loop = AL_FALSE;
    alutGetError();  // ALUT keeps the first error until read: start clean
    // ALUT's WAV loader is deprecated in favour of its buffer API, but it is
    // the call that gives the format, data, size and rate separately.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    alutLoadWAVFile(const_cast<ALbyte*>(reinterpret_cast<const ALbyte*>(fileName)), &format, &data, &size,
                    &frequency, &loop);
    if (!data) {
        Log::Print(std::string("ERROR: Could not read sound file ") + fileName + ": " +
                       alutGetErrorString(alutGetError()) + "\n");
        return;
    }
    alBufferData(buffer, format, data, size, frequency);
    alutUnloadWAV(format, data, size, frequency);
#pragma GCC diagnostic pop
    reportALError((std::string("alBufferData for ") + fileName).c_str());
}

}  // namespace

void Sound::Load(const char* fileName) {
    buffer = 0;
    if (!fileName || !audioRunning()) return;
    auto& registry = SoundSystem::buffers();
    auto known = registry.find(fileName);
    if (known != registry.end()) {
        buffer = known->second;
        return;
    }
    alGenBuffers(1, &buffer);
    reportALError("alGenBuffers");
    if (buffer == 0) return;
    // Only "wav" is decoded; any other ending (ogg included) keeps an empty
    // buffer, registered all the same so the name is not tried again.
    if (endsInWav(fileName)) fillFromWav(buffer, fileName);
    registry[fileName] = buffer;
}

void Sound::Play(ALuint source, bool loop) {
    if (!audioRunning()) return;
    alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
    alSourcei(source, AL_LOOPING, loop ? 1 : 0);
    alSourcePlay(source);
    reportALError("Sound::Play");
}
