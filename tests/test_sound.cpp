// Sources, buffers and the listener on OpenAL's silent output device.
#include <gtest/gtest.h>

#include <cstdlib>

#include "sound/SoundSystem.h"
#include "support/TestSupport.h"
#include "test_sound_alcalls.h"
#include "test_sound_wav.h"

namespace {

// Gives each test a running audio layer and its own working directory. The directory is a member,
// so it is created before SetUp and goes away only after TearDown, when the audio has already
// stopped.
class SoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before startAudio, as OpenAL Soft picks its driver when it initialises; the 1
        // replaces a value already in the environment.
        setenv("ALSOFT_DRIVERS", "null", 1);  // nothing here needs to be heard
        ASSERT_TRUE(startAudio());
    }
    void TearDown() override {
        // Shutdown deletes OpenAL names and so needs the context that stopAudio ends. Tests that
        // call Shutdown themselves make this a second call, which must find nothing left to
        // delete.
        SoundSystem::Shutdown();
        stopAudio();
    }
    test::ScopedWorkDir dir{"veln-sound"};
};

// Starts at -1 because a failed query leaves the variable alone: a bad buffer name then differs
// from a valid but empty buffer, whose size is 0.
ALint bufferSize(ALuint buffer) {
    ALint size = -1;
    alGetBufferi(buffer, AL_SIZE, &size);
    return size;
}

int errorLines(const std::vector<std::string>& lines) {
    int n = 0;
    // rfind with position 0 can match only at the start of the line, so "ERROR: " further along
    // does not count.
    for (auto& line : lines) n += line.rfind("ERROR: ", 0) == 0;
    return n;
}

TEST_F(SoundTest, ShutdownWithNothingCreatedMakesNoOpenALCall) {
    // Drops whatever SetUp counted, so the total covers Shutdown alone.
    alcalls::reset();
    SoundSystem::Shutdown();
    EXPECT_EQ(alcalls::total(), 0);
}

TEST_F(SoundTest, ShutdownDeletesSourcesInOrderThenBuffers) {
    wav::save("a.wav", wav::toneFile(440, 0.05));
    ALuint first = SoundSystem::CreateSource();
    ALuint second = SoundSystem::CreateSource();
    Sound wavSound, oggSound;
    wavSound.Load("a.wav");
    // No a.ogg was saved: a name not ending in "wav" still gets a registered buffer, which is
    // enough for the order check.
    oggSound.Load("a.ogg");
    wavSound.Play(first, true);  // a playing source still lets go of its buffer

    alcalls::reset();
    SoundSystem::Shutdown();
    // Sources go first since OpenAL refuses to delete a buffer still attached to a source. They
    // are expected in creation order, while the buffers come out in the reverse of their loading
    // order.
    std::vector<std::pair<std::string, ALuint>> expected = {
        {"source", first}, {"source", second}, {"buffer", oggSound.buffer}, {"buffer", wavSound.buffer}};
    EXPECT_EQ(alcalls::deletions, expected);  // the registry is ordered by name: a.ogg < a.wav
    EXPECT_EQ(alcalls::counts["alDeleteSources"], 2);
    EXPECT_EQ(alcalls::counts["alDeleteBuffers"], 2);
    EXPECT_TRUE(SoundSystem::sources().empty());
    EXPECT_TRUE(SoundSystem::buffers().empty());
    // These queries still need a context; it is there because only TearDown stops the audio.
    for (ALuint source : {first, second}) EXPECT_FALSE(alIsSource(source));
    for (ALuint buffer : {wavSound.buffer, oggSound.buffer}) EXPECT_FALSE(alIsBuffer(buffer));
}

TEST_F(SoundTest, OneFileNameSharesOneBufferReadOnce) {
    wav::save("tone.wav", wav::toneFile(440, 0.1));
    Sound first, second, otherName;
    first.Load("tone.wav");
    ASSERT_NE(first.buffer, 0u);
    // 0.1 s at 44100 Hz is 4410 mono samples of 2 bytes each, 8820 bytes.
    EXPECT_EQ(bufferSize(first.buffer), 4410 * 2);

    // With the file gone, a second load can get its sound only from the registry; reading again
    // would log an error.
    std::filesystem::remove("tone.wav");
    test::markLog();
    second.Load("tone.wav");
    EXPECT_EQ(second.buffer, first.buffer);
    EXPECT_EQ(bufferSize(second.buffer), 4410 * 2);
    EXPECT_TRUE(test::linesSinceMark().empty());

    // The registry goes by the name as given: another spelling of the same
    // path is a new load, and the file is gone by now.
    otherName.Load("./tone.wav");
    EXPECT_NE(otherName.buffer, first.buffer);
    EXPECT_EQ(bufferSize(otherName.buffer), 0);
    EXPECT_EQ(SoundSystem::buffers().size(), 2u);
}

TEST_F(SoundTest, OnlyNamesEndingInLowerCaseWavAreDecoded) {
    struct Case {
        const char* name;
        bool decoded;
    } cases[] = {{"tone.WAV", false}, {"tone.Wav", false}, {"tone.ogg", false}, {"tone.raw", false},
                 {"tonewav", true},   {"tone.wav", true},  {"av", false},       {"", false}};
    // The ending is compared without a dot, so "tonewav" is decoded, while "av" is too short to
    // match. Other names are not errors: they get an empty buffer and no log line.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (*c.name) wav::save(c.name, wav::toneFile(440, 0.1));
        test::markLog();
        Sound sound;
        sound.Load(c.name);
        ASSERT_NE(sound.buffer, 0u);
        EXPECT_EQ(bufferSize(sound.buffer), c.decoded ? 4410 * 2 : 0);
        EXPECT_EQ(SoundSystem::buffers().at(c.name), sound.buffer);
        EXPECT_TRUE(test::linesSinceMark().empty());
    }
}

TEST_F(SoundTest, UnreadableWavLeavesEmptyRegisteredBufferAndOneErrorLine) {
    const std::string fmt = wav::fmtChunk(1, 44100, 16);
    const std::string samples = wav::sineSamples(440, 0.01);
    // The data chunk claims 0x7FFFFFF0 bytes, nearly 2 GiB, but only a hundredth of a second of
    // samples follows, so the claimed size must not be believed.
    std::string absurd = wav::riff(fmt + "data");
    wav::put32(absurd, 0x7FFFFFF0);
    absurd += samples;
    std::string shortFmt = "fmt ";
    wav::put32(shortFmt, 8);
    // Skips the 8 bytes of chunk id and size, then keeps the format tag, channel count and sample
    // rate; the bit depth is cut off.
    shortFmt += fmt.substr(8, 8);
    // Some sizes are chosen to isolate the cause: 300 bytes are exactly 100 frames of 24-bit mono,
    // so only the depth is unsupported, while 7 bytes end in the middle of a 16-bit sample.
    struct Case {
        const char* name;
        std::string bytes;  // no file at all when empty and named "missing"
    } cases[] = {
        {"missing.wav", ""},
        {"empty.wav", ""},
        {"magic.wav", "RIFX" + wav::toneFile(440, 0.01).substr(4)},
        {"notwave.wav", "RIFF\x10\0\0\0AVI " + fmt},
        {"truncated.wav", wav::toneFile(440, 0.01).substr(0, 60)},
        {"headeronly.wav", wav::riff(fmt)},
        {"absurdsize.wav", absurd},
        {"nochannels.wav", wav::riff(wav::fmtChunk(0, 44100, 16) + wav::chunk("data", samples))},
        {"24bit.wav", wav::riff(wav::fmtChunk(1, 44100, 24) + wav::chunk("data", samples.substr(0, 300)))},
        {"zerorate.wav", wav::riff(wav::fmtChunk(1, 0, 16) + wav::chunk("data", samples))},
        {"oddbytes.wav", wav::riff(wav::fmtChunk(1, 44100, 16) + wav::chunk("data", samples.substr(0, 7)))},
        {"datafirst.wav", wav::riff(wav::chunk("data", samples) + fmt)},
        {"shortfmt.wav", wav::riff(shortFmt + wav::chunk("data", samples))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) != "missing.wav") wav::save(c.name, c.bytes);
        test::markLog();
        Sound sound;
        sound.Load(c.name);
        ASSERT_NE(sound.buffer, 0u);
        EXPECT_EQ(bufferSize(sound.buffer), 0);
        EXPECT_EQ(SoundSystem::buffers().at(c.name), sound.buffer);
        auto lines = test::linesSinceMark();
        EXPECT_EQ(lines.size(), 1u);
        EXPECT_EQ(errorLines(lines), 1) << (lines.empty() ? "" : lines[0]);
        // An empty log yields npos and fails the check instead of indexing a missing line; the
        // remaining cases still run.
        EXPECT_NE(lines.empty() ? std::string::npos : lines[0].find(c.name), std::string::npos);

        // The name stays taken by that empty buffer.
        Sound again;
        again.Load(c.name);
        EXPECT_EQ(again.buffer, sound.buffer);
    }
}

TEST_F(SoundTest, NullVelocitySetsPositionOnly) {
    ALuint source = SoundSystem::CreateSource();
    const float p1[3] = {1, 2, 3}, p2[3] = {-4, 5, -6}, velocity[3] = {7, 8, 9};
    SoundSystem::SetSourcePosition(source, p1, velocity);
    // The null velocity must leave the 7, 8, 9 of the call before in place.
    SoundSystem::SetSourcePosition(source, p2, nullptr);
    float got[3];
    alGetSourcefv(source, AL_POSITION, got);
    EXPECT_EQ(std::vector<float>(got, got + 3), std::vector<float>(p2, p2 + 3));
    alGetSourcefv(source, AL_VELOCITY, got);
    EXPECT_EQ(std::vector<float>(got, got + 3), std::vector<float>(velocity, velocity + 3));

    // Columns right, up, front, position of a camera turned to face +x.
    const float frame1[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Front is (1, 0, 0) in elements 8 to 10, and the position 10, 20, 30 sits in elements 12 to
    // 14.
    const float frame2[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 10, 20, 30, 1};
    SoundSystem::SetListener(frame1, velocity);
    SoundSystem::SetListener(frame2, nullptr);
    alGetListenerfv(AL_POSITION, got);
    EXPECT_EQ(std::vector<float>(got, got + 3), (std::vector<float>{10, 20, 30}));
    alGetListenerfv(AL_VELOCITY, got);
    EXPECT_EQ(std::vector<float>(got, got + 3), std::vector<float>(velocity, velocity + 3));
    float orientation[6];
    alGetListenerfv(AL_ORIENTATION, orientation);
    // The first three values are the front column, the last three the up column (0, 1, 0) negated.
    // The sign of the zeros does not matter, since -0.0f equals 0.0f.
    EXPECT_EQ(std::vector<float>(orientation, orientation + 6), (std::vector<float>{1, 0, 0, -0.0f, -1, -0.0f}));
}

TEST_F(SoundTest, OpenALErrorsAreLoggedOnceAndCleared) {
    const float position[3] = {0, 0, 0};
    test::markLog();
    SoundSystem::SetSourcePosition(12345, position, nullptr);  // no such source
    auto lines = test::linesSinceMark();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "ERROR: OpenAL Invalid Name in SoundSystem::SetSourcePosition");
    // alGetError clears the error it returns, so this passes only if the sound layer has already
    // fetched it; otherwise a later call would be blamed.
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

}  // namespace
