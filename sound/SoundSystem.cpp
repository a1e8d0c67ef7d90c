// Sources, the listener and the release of every source and buffer at exit.
#include "sound/SoundSystem.h"

#include "sound/ALReport.h"

namespace SoundSystem {

std::list<ALuint>& sources() {
    static std::list<ALuint> l;
    return l;
}

std::map<std::string, ALuint>& buffers() {
    static std::map<std::string, ALuint> m;
    return m;
}

ALuint CreateSource() {
    if (!audioRunning()) return 0;
    ALuint source = 0;
    alGenSources(1, &source);
    reportALError("alGenSources");
    // A failed alGenSources (source limit reached) leaves the name at 0:
    // nothing to own then.
    if (source != 0) sources().push_back(source);
    return source;
}

void SetSourcePosition(ALuint source, const float position[3], const float* velocity) {
    if (!audioRunning()) return;
    alSourcefv(source, AL_POSITION, position);
    if (velocity) alSourcefv(source, AL_VELOCITY, velocity);
    reportALError("SoundSystem::SetSourcePosition");
}

void SetListener(const float transform[16], const float* velocity) {
    if (!audioRunning()) return;
    // OpenAL's listener frame is right-handed, the camera's left-handed:
    // turning the up axis over keeps right on the right (and mirrors above
    // and below, which plain stereo panning does not hear).
    const float orientation[6] = {transform[8],  transform[9],  transform[10],
                                  -transform[4], -transform[5], -transform[6]};
    alListenerfv(AL_ORIENTATION, orientation);
    alListenerfv(AL_POSITION, transform + 12);
    if (velocity) alListenerfv(AL_VELOCITY, velocity);
    reportALError("SoundSystem::SetListener");
}

void Shutdown() {
    // Without a context the names are gone with the device already; deleting
    // would only reach OpenAL with nothing current.
    bool deleted = false;
    if (audioRunning()) {
        for (ALuint source : sources()) {
            alDeleteSources(1, &source);
            deleted = true;
        }
        for (auto& entry : buffers()) {
            alDeleteBuffers(1, &entry.second);
            deleted = true;
        }
        if (deleted) reportALError("SoundSystem::Shutdown");
    }
    sources().clear();
    buffers().clear();
}

}  // namespace SoundSystem
