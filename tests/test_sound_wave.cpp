// What the sound layer plays, recorded by OpenAL's wave output device into a
// file and checked there: the tone, its end or its looping, and the side of
// the listener it comes from.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <unistd.h>

#include <AL/alc.h>
#include <AL/alext.h>

#include "camera/Camera.h"
#include "sound/SoundSystem.h"
#include "support/TestSupport.h"
#include "test_sound_wav.h"

namespace {

constexpr unsigned Rate = 44100;

// OpenAL reads its configuration once per process, so the one output file
// serves every test here; each test opens the device, plays, closes it
// (which finishes the file) and reads the file back.
const std::filesystem::path& recordingPath() {
    static const std::filesystem::path path = [] {
        auto dir = std::filesystem::temp_directory_path() / ("veln-wave-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        test::writeFile(dir / "alsoft.conf",
                        "[general]\ndrivers=wave\nchannels=stereo\nsample-type=int16\nfrequency=44100\n"
                        "hrtf=false\nstereo-mode=speakers\nstereo-encoding=panpot\n[wave]\nfile=" +
                            (dir / "out.wav").string() + "\n");
        setenv("ALSOFT_CONF", (dir / "alsoft.conf").c_str(), 1);
        unsetenv("ALSOFT_DRIVERS");
        return dir / "out.wav";
    }();
    return path;
}

class WaveOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        recordingPath();
        ASSERT_TRUE(startAudio());
    }
    // Lets the device mix the given time from now, then closes it and reads
    // what it wrote. The wait follows the device's own clock, so a busy
    // machine delays the test but does not shorten the recording.
    wav::Recording record(double seconds) {
        double until = deviceSeconds() + seconds;
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (deviceSeconds() < until && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        SoundSystem::Shutdown();
        stopAudio();
        wav::Recording r = wav::read(recordingPath());
        EXPECT_EQ(r.rate, Rate);
        EXPECT_EQ(r.channels.size(), 2u);
        return r;
    }
    // Time the device has mixed, through ALC_SOFT_device_clock.
    static double deviceSeconds() {
        using GetInteger64 = void(ALC_APIENTRY*)(ALCdevice*, ALCenum, ALsizei, ALCint64SOFT*);
        ALCdevice* device = alcGetContextsDevice(alcGetCurrentContext());
        auto get = reinterpret_cast<GetInteger64>(alcGetProcAddress(device, "alcGetInteger64vSOFT"));
        ALCint64SOFT nanoseconds = 0;
        if (get) get(device, ALC_DEVICE_CLOCK_SOFT, 1, &nanoseconds);
        return double(nanoseconds) * 1e-9;
    }
    void TearDown() override {
        SoundSystem::Shutdown();
        stopAudio();
    }
    test::ScopedWorkDir dir{"veln-wave-test"};
};

size_t at(double seconds) { return size_t(seconds * Rate); }

// The first channel is left, the second right.
const std::vector<float>& left(const wav::Recording& r) { return r.channels[0]; }
const std::vector<float>& right(const wav::Recording& r) { return r.channels[1]; }

TEST_F(WaveOutputTest, ToneWithoutLoopPlaysOnceThenFallsSilent) {
    wav::save("tone.wav", wav::toneFile(440, 0.25));
    Sound tone;
    tone.Load("tone.wav");
    tone.Play(SoundSystem::CreateSource(), false);
    wav::Recording r = record(0.6);
    ASSERT_EQ(r.channels.size(), 2u);

    size_t start = wav::onset(r);
    ASSERT_LT(start + at(0.45), r.frames()) << "the tone began late or the device wrote too little";
    for (const auto& channel : r.channels) {
        EXPECT_NEAR(wav::zeroCrossingFrequency(channel, start + at(0.01), start + at(0.24), Rate), 440.0, 2.0);
        EXPECT_GT(wav::rms(channel, start + at(0.01), start + at(0.24)), 0.1);
        EXPECT_LT(wav::rms(channel, start + at(0.26), r.frames()), 0.001);
    }
}

TEST_F(WaveOutputTest, LoopingToneKeepsPlayingPastItsEnd) {
    wav::save("tone.wav", wav::toneFile(440, 0.1));
    Sound tone;
    tone.Load("tone.wav");
    tone.Play(SoundSystem::CreateSource(), true);
    wav::Recording r = record(0.6);
    ASSERT_EQ(r.channels.size(), 2u);

    size_t start = wav::onset(r);
    ASSERT_LT(start + at(0.45), r.frames()) << "the tone began late or the device wrote too little";
    // Four times the sample's length, and every stretch of it still the tone.
    for (double from = 0.05; from < 0.4; from += 0.05) {
        SCOPED_TRACE(from);
        EXPECT_NEAR(wav::zeroCrossingFrequency(left(r), start + at(from), start + at(from + 0.05), Rate), 440.0, 5.0);
        EXPECT_GT(wav::rms(left(r), start + at(from), start + at(from + 0.05)), 0.1);
    }
}

struct Frame {
    const char* name;
    Vector3 right, up, front, position;
};

// Two looping tones, 440 Hz three units to the listener's right and 660 Hz
// three units to its left, for listeners given by camera frames.
TEST_F(WaveOutputTest, SourceToTheListenersRightIsLouderOnTheRight) {
    const Frame frames[] = {
        {"identity", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}},
        {"facing +x, moved", {0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {10, 2, 5}},
        {"facing down -z", {-1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {-3, 0, 7}},
    };
    wav::save("right.wav", wav::toneFile(440, 0.1));
    wav::save("left.wav", wav::toneFile(660, 0.1));
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.name);
        if (!audioRunning()) {
            ASSERT_TRUE(startAudio());
        }
        Camera camera(0, 0, 0);
        camera.right = f.right, camera.up = f.up, camera.front = f.front, camera.position = f.position;
        SoundSystem::SetListener(camera.matrix, nullptr);

        auto placed = [&](const char* file, float side) {
            Sound sound;
            sound.Load(file);
            ALuint source = SoundSystem::CreateSource();
            const float position[3] = {f.position.x + side * 3 * f.right.x, f.position.y + side * 3 * f.right.y,
                                       f.position.z + side * 3 * f.right.z};
            SoundSystem::SetSourcePosition(source, position, nullptr);
            sound.Play(source, true);
        };
        placed("right.wav", +1);
        placed("left.wav", -1);
        wav::Recording r = record(0.35);
        ASSERT_EQ(r.channels.size(), 2u);

        size_t start = wav::onset(r);
        ASSERT_LT(start + at(0.25), r.frames());
        size_t from = start + at(0.02), to = start + at(0.25);
        double right440 = wav::toneLevel(right(r), from, to, 440, Rate);
        double left440 = wav::toneLevel(left(r), from, to, 440, Rate);
        double right660 = wav::toneLevel(right(r), from, to, 660, Rate);
        double left660 = wav::toneLevel(left(r), from, to, 660, Rate);
        SCOPED_TRACE(::testing::Message() << "440 Hz L " << left440 << " R " << right440 << ", 660 Hz L " << left660
                                          << " R " << right660);
        EXPECT_GT(right440, 0.02);
        EXPECT_GT(right440, 4 * left440);
        EXPECT_GT(left660, 0.02);
        EXPECT_GT(left660, 4 * right660);
    }
}

}  // namespace
