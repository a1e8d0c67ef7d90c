// Sound with no audio device at all: start-up reports the failure and every
// sound operation, the release at exit included, stays away from OpenAL.
#include <gtest/gtest.h>

#include <cstdlib>

#include "sound/SoundSystem.h"
#include "support/TestSupport.h"
#include "test_sound_alcalls.h"
#include "test_sound_wav.h"

namespace {

TEST(SoundWithoutDevice, EveryOperationGoesOnWithoutTouchingOpenAL) {
    // A driver list naming no real backend leaves OpenAL without any device.
    setenv("ALSOFT_DRIVERS", "no-such-backend", 1);
    test::ScopedWorkDir dir("veln-nodevice");
    wav::save("tone.wav", wav::toneFile(440, 0.05));
    alcalls::reset();

    EXPECT_FALSE(startAudio());
    EXPECT_FALSE(audioRunning());

    ALuint source = SoundSystem::CreateSource();
    EXPECT_EQ(source, 0u);
    Sound sound;
    sound.Load("tone.wav");
    EXPECT_EQ(sound.buffer, 0u);
    sound.Play(source, true);
    const float position[3] = {1, 2, 3};
    const float frame[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    SoundSystem::SetSourcePosition(source, position, position);
    SoundSystem::SetListener(frame, position);
    EXPECT_TRUE(SoundSystem::sources().empty());
    EXPECT_TRUE(SoundSystem::buffers().empty());

    SoundSystem::Shutdown();
    stopAudio();
    EXPECT_EQ(alcalls::total(), 0);
}

}  // namespace
