// Films of a flight: the MP4 read back through FFmpeg's own demuxer and
// decoder (and ffprobe where it is installed) as H.264 of the asked size and
// frame count, a folder of PNG frames that matches the MP4's decoded frames
// and is the same byte for byte when made twice, and a film stopped by Quit,
// refused by the disk or asked at an absurd size that leaves nothing behind
// and says so in a line.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/AppState.h"
#include "app/Film.h"
#include "base/KeyCodes.h"
#include "base/PngFile.h"
#include "camera/Flight.h"
#include "camera/Pose.h"
#include "render/DepthSetup.h"
#include "render/GL.h"
#include "render/MaterialManager.h"
#include "support/AddressSpaceRoom.h"
#include "support/MemoryGroup.h"
#include "support/FilmDecode.h"
#include "support/ProgramRunner.h"
#include "support/TestSupport.h"
#include "terrain/Terrain.h"
#include "video/FrameWorker.h"

namespace fs = std::filesystem;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Matches part of a line, so a test can check the telling words without spelling out figures that
// vary, such as the memory a film needs.
bool anyLineHas(const std::vector<std::string>& lines, const std::string& part) {
    for (const std::string& line : lines)
        if (contains(line, part)) return true;
    return false;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
}

// Every name in `dir`, hidden ones (the safe write's temporaries) included.
std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    // A directory iterator gives names in no set order; sorted, the lists can be compared with
    // each other and with an expected list.
    std::sort(names.begin(), names.end());
    return names;
}

// ---------------------------------------------------------------------------
// Without a window

TEST(FilmPlan, FramesAreOneStepApartAndCoverTheFlight) {
    struct Case {
        double seconds;
        int fps;
        long long frames;
    } cases[] = {{5, 30, 150}, {5, 10, 50}, {20, 30, 600}, {0.01, 30, 1}, {0, 24, 1}, {2.5, 25, 63}, {1.0 / 3, 3, 1}};
    // The count is seconds times rate, rounded, and at least 1: 2.5 s at 25 is 62.5 and gives 63
    // frames, 0.01 s at 30 is 0.3 and still gives one.
    for (const Case& c : cases) {
        EXPECT_EQ(filmFrameCount(c.seconds, c.fps), c.frames) << c.seconds << " s at " << c.fps;
        // The last frame is no later than the flight's end.
        EXPECT_LE(filmFrameSeconds(filmFrameCount(c.seconds, c.fps) - 1, c.fps), std::max(c.seconds, 0.0) + 0.5 / c.fps);
    }
    EXPECT_DOUBLE_EQ(filmFrameSeconds(45, 30), 1.5);
    // Five digits with leading zeros make the order of the names the order of the frames, which
    // the comparison with a sorted folder listing relies on.
    EXPECT_EQ(filmFrameName(7), "frame00007.png");
    EXPECT_EQ(filmFrameName(99999), "frame99999.png");
}

TEST(FilmPlan, RefusesNamesSizesAndRatesItCannotMake) {
    struct Case {
        FilmRequest request;
        const char* refusal;  // "" when taken
    } cases[] = {
        {{"a.mp4", 1920, 1080, 30}, ""},
        {{"A.MP4", 3840, 2160, 120}, ""},
        {{"frames/", 17, 31, 1}, ""},
        {{"a.avi", 640, 480, 30}, "the name must end in .mp4"},
        {{"a", 640, 480, 30}, "the name must end in .mp4"},
        {{"/", 640, 480, 30}, "a folder of its own"},
        {{"a.mp4", 100000, 100000, 30}, "Film size 100000 x 100000 refused: from 16 x 16 to 3840 x 2160"},
        {{"a.mp4", 3842, 2160, 30}, "Film size 3842 x 2160 refused"},
        {{"a.mp4", 640, 2162, 30}, "Film size 640 x 2162 refused"},
        {{"a.mp4", 15, 480, 30}, "refused"},
        {{"a.mp4", 0, 0, 30}, "refused"},
        {{"a.mp4", 641, 480, 30}, "needs an even width and height"},
        {{"a.mp4", 640, 480, 0}, "Film rate 0 refused: from 1 to 120"},
        {{"a.mp4", 640, 480, 121}, "Film rate 121 refused"},
    };
    // The accepted cases mark the edges: the ending may be in capitals, the largest size goes with
    // the highest rate, and a folder of PNG frames may have an odd width and height where an MP4
    // may not.
    for (const Case& c : cases) {
        const std::string line = filmRequestRefusal(c.request);
        if (!*c.refusal) {
            EXPECT_EQ(line, "") << c.request.name;
        } else {
            // A refusal is a whole console line, from its ERROR prefix to its line end, while an
            // accepted request gives an empty string.
            EXPECT_EQ(line.rfind("ERROR: ", 0), 0u) << line;
            EXPECT_TRUE(contains(line, c.refusal)) << line;
            EXPECT_EQ(line.back(), '\n');
        }
    }
}

TEST(FilmPlan, TheSizeThatFitsFitsAndKeepsTheShape) {
    for (bool folder : {false, true}) {
        const double need = filmMemoryBytes(3840, 2160, folder);
        // Larger films hold more.
        EXPECT_GT(need, filmMemoryBytes(1920, 1080, folder));
        // At least sixteen bytes for each pixel: 3840 x 2160 x 16 = 132,710,400 bytes. An estimate
        // below this would let through films that cannot be held.
        EXPECT_GE(need, 3840.0 * 2160 * 4 * 4);
        for (double share : {0.9, 0.5, 0.1}) {
            int w = 0, h = 0;
            ASSERT_TRUE(filmSizeThatFits(3840, 2160, folder, need * share, w, h));
            // Together with the check below, this pins the answer from both sides: it fits the
            // share, and 8 per cent more each way does not.
            EXPECT_LE(filmMemoryBytes(w, h, folder), need * share);
            // Not much smaller than it must be: a few per cent larger no longer fits.
            EXPECT_GT(filmMemoryBytes(int(w * 1.08), int(h * 1.08), folder), need * share) << w << " x " << h;
            // Whole (and for MP4 even) sides cannot keep 16:9 exactly, hence the tolerance.
            EXPECT_NEAR(double(w) / h, 16.0 / 9, 0.02);
            // The sum of the two remainders is zero just when both sides are even, as an MP4
            // needs; a folder of PNG frames has no such rule.
            if (!folder) {
                EXPECT_EQ(w % 2 + h % 2, 0);
            }
        }
        int w = 0, h = 0;
        // When no size fits, the function returns false rather than offering a size that would be
        // refused.
        EXPECT_FALSE(filmSizeThatFits(3840, 2160, folder, 1000, w, h));
    }
}

TEST(FrameWorker, ConsumesInOrderAndStopsAtTheFirstFailure) {
    std::vector<int> seen;
    {
        // The comma operator stores the first byte and then returns true, which tells the worker
        // to go on. The limit of 2 is far below the 50 frames, so the buffers have to go round
        // many times.
        FrameWorker worker([&](const FrameWorker::Frame& f, std::string&) { return seen.push_back(f[0]), true; }, 2);
        for (int i = 0; i < 50; ++i) {
            FrameWorker::Frame frame = worker.TakeBuffer();
            // assign sets both length and content, so nothing depends on what the buffer held
            // before it was handed out.
            frame.assign(16, static_cast<unsigned char>(i));
            ASSERT_TRUE(worker.Push(std::move(frame)));
        }
        std::string error;
        // Finish comes before anything reads seen, and the worker is gone by the end of this
        // block, so the checks below need no lock.
        EXPECT_TRUE(worker.Finish(error));
    }
    ASSERT_EQ(seen.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(seen[i], i);

    // Atomic because the consumer counts here while this thread goes on pushing.
    std::atomic<int> consumed{0};
    FrameWorker failing(
        [&](const FrameWorker::Frame& f, std::string& error) {
            ++consumed;
            // Frame 3 fails with a text of its own; Finish must later hand back this very text,
            // since it is what a user would be shown as the cause.
            if (f[0] == 3) error = "No space left on device";
            return f[0] != 3;
        },
        2);
    int pushed = 0;
    for (int i = 0; i < 100; ++i) {
        // Push returns false once the consumer has failed. How many frames get in before that
        // depends on timing, so below the count is only required to stay under 100.
        if (!failing.Push(FrameWorker::Frame(8, static_cast<unsigned char>(i)))) break;
        ++pushed;
    }
    std::string error;
    EXPECT_FALSE(failing.Finish(error));
    EXPECT_EQ(error, "No space left on device");
    // Frames 0, 1, 2 and the failing 3 make four; those queued behind the failure must not reach
    // the consumer.
    EXPECT_EQ(consumed.load(), 4);
    EXPECT_LT(pushed, 100);
}

// ---------------------------------------------------------------------------
// In a real context

// The run directory the viewer reads (data files and the generated
// textures), made once for the whole test program.
const fs::path& runDir() {
    // A static's initialiser runs once, so the script runs a single time however many tests ask.
    // The process id in the name keeps test programs running side by side out of each other's
    // folder.
    static fs::path dir = [] {
        fs::path made = fs::temp_directory_path() / ("veln-film-run-" + std::to_string(getpid()));
        const std::string command = "bash '" + (test::sourceDir() / "scripts/prepare_rundir.sh").string() + "' '" +
                                    test::binaryDir().string() + "' '" + made.string() + "' >/dev/null 2>&1";
        // A failed script gives an empty path, which SetUp takes as the sign to skip; its output
        // is discarded, so run it by hand to see why.
        if (std::system(command.c_str()) != 0) return fs::path();
        return made;
    }();
    return dir;
}

// Returns what the command printed, final line end included. A pipe that cannot be opened gives an
// empty string, and the exit status is not reported, so callers judge by the text.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
    return out;
}

// The GL state and the map are made by the first test that gets this far and shared by the rest,
// while each test gets its own work directory, flight and quit flag. A test that changes a setting
// of the shared terrain must put it back.
class Film : public ::testing::Test {
protected:
    std::unique_ptr<test::ScopedWorkDir> dir;
    fs::path previous;

    void SetUp() override {
        VELN_REQUIRE_GL();
        if (runDir().empty()) GTEST_SKIP() << "could not prepare a run directory";
        static bool once = false;
        if (!once) {
            // Set before the work, so a setup that fails halfway is not tried again; the assertion
            // on the map below then fails in each later test.
            once = true;
            // Must precede the setup calls, which find their data files relative to the current
            // directory.
            fs::current_path(runDir());
            MaterialManager::Init();
            DepthSetup::Init(640, 480, true);
            glViewport(0, 0, 640, 480);
            glEnable(GL_DEPTH_TEST);
            glEnable(GL_CULL_FACE);
            AppState.camera.setup(640, 480, 45.0f, 0.5f, 5000.0f);
            AppState.terrainSettings = TerrainSettings{};
            AppState.terrainSettings.useBufferObjects = true;
            glFogf(GL_FOG_DENSITY, 0.002f);
            // The same map for every test: the random generator's seed is
            // the clock's, so it is made once.
            test::runLine("tercreatemap 512 32");
        }
        ASSERT_TRUE(AppState.terrain && AppState.terrain->HasMap());
        // The film listens for the Quit action, and the test that stops one presses Escape, so
        // this binding ties the two together.
        AppState.actions = {{"Quit", KeyCodes::KeyEsc}};
        AppState.quit = false;
        // Made after the one-time setup, which changes the current directory itself. The tests use
        // relative names and expect to start in an empty folder of their own.
        dir = std::make_unique<test::ScopedWorkDir>("film");
        setFlight(5);
        // Clears errors left by earlier work, so that a later glGetError reports on the test
        // itself.
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    // Also runs when SetUp has skipped; resetting a pointer that was never filled does nothing.
    void TearDown() override {
        AppState.quit = false;
        dir.reset();
    }
    // The terrain's textures go before the texture registry that static
    // destruction would take first.
    static void TearDownTestSuite() { AppState.terrain.reset(); }

    // Four keys over `seconds` along a valley of the map, turning.
    void setFlight(double seconds) {
        Flight& flight = AppState.flight;
        flight.keys.clear();
        // Heights are taken from the ground at the map's centre, as the map is random and a fixed
        // height could end up inside a hill.
        const float ground = AppState.terrain->HeightAt(0, 0, 1);
        for (int i = 0; i < 4; ++i) {
            FlightKey key;
            // Multiplied before dividing, so the sum stays in double: for 5 seconds the keys stand
            // at 0, 1.67, 3.33 and 5. Writing i / 3 first would be integer division and put the
            // first three keys at 0.
            key.seconds = seconds * i / 3;
            // x runs -150, -50, 50, 150 and z -150, -90, -30, 30 while the height climbs by 10 a
            // key, so each frame has a view of its own.
            key.pose.position = {-150.0f + 100 * i, ground + 60 + 10 * i, -150.0f + 60 * i};
            key.pose.heading = 30 + 40 * i;
            key.pose.pitch = -15;
            flight.keys.push_back(key);
        }
    }
};

TEST_F(Film, Mp4IsH264OfTheAskedSizeAndFrameCountAndMatchesThePngFrames) {
    // The flight lasts 5 s, so 10 frames a second make the 50 frames expected throughout this
    // test.
    const std::vector<std::string> mp4Lines = test::runLine("flightfilm flight.mp4 640 360 10");
    ASSERT_TRUE(anyLineHas(mp4Lines, "Film flight.mp4 written: 50 frames of 640 x 360 at 10 fps")) << joined(mp4Lines);
    EXPECT_TRUE(anyLineHas(mp4Lines, "Filming 50 frames of 640 x 360 at 10 fps (5.00 s of flight) into flight.mp4"));
    // The listing includes hidden names, so this also shows that the temporary file was renamed or
    // removed.
    EXPECT_EQ(namesIn("."), std::vector<std::string>{"flight.mp4"});

    const test::DecodedFilm film = test::decodeFilm("flight.mp4");
    ASSERT_EQ(film.error, "");
    EXPECT_EQ(film.codec, "h264");
    EXPECT_EQ(film.width, 640);
    EXPECT_EQ(film.height, 360);
    ASSERT_EQ(film.frames.size(), 50u);

    if (test::haveCommand("ffprobe")) {
        // With -count_frames ffprobe decodes the stream and counts, so nb_read_frames does not
        // rest on what the file's header claims.
        const std::string probe = run(
            "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
            "stream=codec_name,width,height,nb_read_frames -of default=noprint_wrappers=1 flight.mp4");
        EXPECT_TRUE(contains(probe, "codec_name=h264")) << probe;
        EXPECT_TRUE(contains(probe, "width=640")) << probe;
        EXPECT_TRUE(contains(probe, "height=360")) << probe;
        EXPECT_TRUE(contains(probe, "nb_read_frames=50")) << probe;
    }

    // The slash at the end asks for a folder of PNG frames in place of an MP4; flight, size and
    // rate are the same, so frame i of one must show what frame i of the other shows.
    const std::vector<std::string> pngLines = test::runLine("flightfilm frames/ 640 360 10");
    ASSERT_TRUE(anyLineHas(pngLines, "Film frames/ written: 50 frames")) << joined(pngLines);
    std::vector<std::string> expected;
    for (int i = 0; i < 50; ++i) expected.push_back(filmFrameName(i));
    ASSERT_EQ(namesIn("frames"), expected);
    // Starts above the PSNR expected of lossy video, so that the loop ends with the worst frame
    // and its number rather than stopping at the first poor one.
    double least = 99;
    int leastFrame = -1;
    for (int i = 0; i < 50; ++i) {
        int w = 0, h = 0;
        std::string rgb;
        ASSERT_TRUE(readPngFile("frames/" + filmFrameName(i), w, h, rgb));
        ASSERT_EQ(w, 640);
        ASSERT_EQ(h, 360);
        // H.264 loses detail, so the frames are compared by PSNR and not byte for byte. A mirrored
        // picture, swapped colours or a shifted frame order would pull the figure down.
        const double p = test::psnr(film.frames[i], rgb);
        if (p < least) least = p, leastFrame = i;
    }
    EXPECT_GT(least, 35.0) << "the least PSNR of a decoded frame against its PNG, frame " << leastFrame;
    // Frames that differ from each other: the camera flies.
    std::string first, last;
    int w, h;
    readPngFile("frames/" + filmFrameName(0), w, h, first);
    readPngFile("frames/" + filmFrameName(49), w, h, last);
    // Without this a film of one frozen view would pass the checks above, since its MP4 and PNG
    // frames would still agree.
    EXPECT_LT(test::psnr(std::vector<unsigned char>(first.begin(), first.end()), last), 30.0);
}

TEST_F(Film, TheSameFilmTwiceGivesTheSamePngFramesByteForByte) {
    // The viewer's own frames come before each, from other places: nothing
    // of them may reach the film, the levels they leave on patches out of
    // the film's view among them (the stitching reads those).
    auto viewFrom = [](Vector3 position, double heading, double pitch) {
        AppState.camera.position = position;
        setCameraAngles(AppState.camera, heading, pitch);
        // Settles the patch levels for the new place at once, so the view leaves its full mark on
        // the terrain after a single frame.
        AppState.terrain->SettleLevels();
        AppState.camera.apply();
        AppState.terrain->Cull();
        AppState.terrain->Render();
    };
    viewFrom({0, 900, 0}, 0, -90);  // the whole map from high above: coarse levels everywhere
    // 5 s at 6 frames a second make 30 frames.
    ASSERT_TRUE(anyLineHas(test::runLine("flightfilm one/ 256 144 6"), "written: 30 frames"));
    // Three units above the ground at three places, the opposite of the view from 900 up: the
    // second film starts from quite different patch levels than the first.
    for (float x : {-200.0f, 0.0f, 200.0f}) viewFrom({x, AppState.terrain->HeightAt(x, 150, 1) + 3, 150}, 200, -20);
    ASSERT_TRUE(anyLineHas(test::runLine("flightfilm two/ 256 144 6"), "written: 30 frames"));
    // The count is checked first, as two empty folders would also compare equal.
    ASSERT_EQ(namesIn("one").size(), 30u);
    ASSERT_EQ(namesIn("one"), namesIn("two"));
    std::vector<std::string> differ;
    for (const std::string& name : namesIn("one"))
        if (test::readFile(fs::path("one") / name) != test::readFile(fs::path("two") / name)) differ.push_back(name);
    std::string detail;
    for (const std::string& name : differ) {
        int w, h;
        std::string a, b;
        readPngFile("one/" + name, w, h, a);
        readPngFile("two/" + name, w, h, b);
        size_t pixels = 0;
        // Counts pixels, not bytes: each step compares the three bytes of one RGB pixel and adds 1
        // if any of them differs. This detail is worked out just for the frames that differ, for
        // the failure message.
        for (size_t i = 0; i < a.size() && i < b.size(); i += 3) pixels += a.compare(i, 3, b, i, 3) != 0;
        detail += name + ": " + std::to_string(pixels) + " pixels differ, PSNR " +
                  std::to_string(test::psnr(std::vector<unsigned char>(a.begin(), a.end()), b)) + "\n";
    }
    EXPECT_TRUE(differ.empty()) << differ.size() << " frames differ:\n" << detail;
}

TEST_F(Film, TheViewerIsAsItWasAfterAFilm) {
    Camera& camera = AppState.camera;
    camera.position = {12, 400, -7};
    float matrix[16];
    // Copied out because the film moves this same camera; the comparison afterwards allows no
    // rounding at all.
    std::copy_n(camera.matrix, 16, matrix);
    const unsigned width = camera.screenWidth, height = camera.screenHeight;
    // The bound and the distance rule are set to known values here, so a film that left level
    // settings of its own behind would show up in the checks below.
    AppState.terrain->SetPixelErrorBound(0, false);
    AppState.terrain->SetDistanceLoD(true);
    ASSERT_TRUE(anyLineHas(test::runLine("flightfilm f.mp4 640 360 4"), "written"));
    EXPECT_TRUE(std::equal(matrix, matrix + 16, camera.matrix));
    // The film is 360 high and the window 480, so a size left over from filming would be noticed
    // here and in the viewport.
    EXPECT_EQ(camera.screenWidth, width);
    EXPECT_EQ(camera.screenHeight, height);
    EXPECT_EQ(AppState.terrain->PixelErrorBound(), 0.0f);
    EXPECT_TRUE(AppState.terrain->DistanceLoD());
    GLint viewport[4], framebuffer = -1;
    glGetIntegerv(GL_VIEWPORT, viewport);
    // The variable starts at -1, so the 0 expected below, the window's own framebuffer, has to
    // come from GL.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    EXPECT_EQ(viewport[2], 640);
    EXPECT_EQ(viewport[3], 480);
    EXPECT_EQ(framebuffer, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // The terrain is shared by the whole suite; left on, the distance rule would change the frames
    // of the tests that follow.
    AppState.terrain->SetDistanceLoD(false);
}

TEST_F(Film, RefusalsLeaveNothingAndSaySo) {
    struct Case {
        const char* line;
        const char* says;
    } cases[] = {
        {"flightfilm huge.mp4 100000 100000 30", "ERROR: Film size 100000 x 100000 refused"},
        {"flightfilm huge/ 99999 99999 30", "ERROR: Film size 99999 x 99999 refused"},
        {"flightfilm odd.mp4 321 240 10", "needs an even width and height"},
        {"flightfilm fast.mp4 320 240 1000", "ERROR: Film rate 1000 refused"},
        {"flightfilm film.avi 320 240 10", "the name must end in .mp4"},
        {"flightfilm nofolder/film.mp4 320 240 10", "ERROR: Film nofolder/film.mp4 not written: No such file or directory"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> lines = test::runLine(c.line);
        EXPECT_TRUE(anyLineHas(lines, c.says)) << c.line << "\n" << joined(lines);
        // Checked after each case, not once at the end, so that a leftover is blamed on the
        // command that made it.
        EXPECT_TRUE(namesIn(".").empty()) << c.line;
    }
    // A film already there stays as it is.
    test::writeFile("kept.mp4", "mine");
    EXPECT_TRUE(anyLineHas(test::runLine("flightfilm kept.mp4 320 240 10"), "ERROR: Film kept.mp4 exists, not overwriting it"));
    // The message alone would not show that the old file was left untouched; its content does.
    EXPECT_EQ(test::readFile("kept.mp4"), "mine");
    // Removed so that the empty listing at the end speaks for the refused film alone.
    fs::remove("kept.mp4");
    // Without a flight.
    AppState.flight.keys.resize(1);
    // One key is left: it gives a place but no path to fly between two of them.
    EXPECT_TRUE(anyLineHas(test::runLine("flightfilm none.mp4 320 240 10"), "the flight needs two keyframes or more"));
    EXPECT_TRUE(namesIn(".").empty());
}

TEST_F(Film, AFilmThatDoesNotFitInMemoryIsRefusedWithASizeThatFits) {
    if (test::kSanitized) GTEST_SKIP() << "address-space limits do not hold under the address sanitizer";
    const double need = filmMemoryBytes(3840, 2160, false);
    // Declared outside the block because it is read after the limit has been lifted.
    std::string line;
    {
        // Room for a little over half of what the largest film needs.
        test::AddressSpaceRoom room(static_cast<size_t>(need * 0.55));
        ASSERT_TRUE(room.active());
        // The need depends on the size and on the kind of film, not on its length, so a low rate
        // costs nothing here and keeps the test short.
        const std::vector<std::string> lines = test::runLine("flightfilm big.mp4 3840 2160 2");
        ASSERT_TRUE(anyLineHas(lines, "ERROR: Film big.mp4 not made: 3840 x 2160 needs")) << joined(lines);
        for (const std::string& l : lines)
            if (contains(l, "give ")) line = l;
        EXPECT_TRUE(contains(line, "the address-space limit (ulimit -v)")) << line;
    }
    EXPECT_TRUE(namesIn(".").empty());
    int w = 0, h = 0;
    // Skips the five characters of "give " to reach a size such as "1920 x 1080"; both numbers
    // must be read for the advice to count as usable.
    ASSERT_EQ(std::sscanf(line.c_str() + line.find("give ") + 5, "%d x %d", &w, &h), 2) << line;
    EXPECT_LT(w, 3840);
    EXPECT_NEAR(double(w) / h, 16.0 / 9, 0.02);
    // The size named is one the same limit takes, and makes its film.
    setFlight(1);
    // The same limit as before, now held to the end of the test: the advice is only worth giving
    // if a film of that size really gets made under it.
    test::AddressSpaceRoom room(static_cast<size_t>(need * 0.55));
    const std::string again = "flightfilm fits.mp4 " + std::to_string(w) + " " + std::to_string(h) + " 2";
    const std::vector<std::string> lines = test::runLine(again);
    EXPECT_TRUE(anyLineHas(lines, "Film fits.mp4 written")) << joined(lines);
}

// This process's memory group file to move back into: the v1 memory
// hierarchy's, or the v2 one's; "" when neither is found.
std::string ownGroupProcs() {
    std::ifstream in("/proc/self/cgroup");
    std::string line, v2;
    // Each line reads number:controllers:path. A v1 line names its controllers, while the v2 line
    // is "0::" and a path: "0::/a" gives /sys/fs/cgroup/a/cgroup.procs.
    while (std::getline(in, line)) {
        const size_t first = line.find(':'), second = line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1), path = line.substr(second + 1);
        // Commas on both sides make the search match a whole name: "cpu,memory" becomes
        // ",cpu,memory," and is found, while a longer name that merely contains the word is not.
        // The root path "/" is dropped to avoid a double slash.
        if (("," + controllers + ",").find(",memory,") != std::string::npos)
            return "/sys/fs/cgroup/memory" + (path == "/" ? std::string() : path) + "/cgroup.procs";
        // Only remembered, not returned, because a v1 memory line may still follow and takes
        // precedence.
        if (line.rfind("0::", 0) == 0) v2 = "/sys/fs/cgroup" + (path == "/" ? std::string() : path) + "/cgroup.procs";
    }
    return v2;
}

// In a container: this process moved into a memory group of its own whose
// limit leaves room for half the largest film; the refusal names the
// group's limit and a size that fits, which the same limit then takes.
TEST_F(Film, AFilmThatDoesNotFitTheContainerIsRefusedWithASizeThatFits) {
    if (test::kSanitized) GTEST_SKIP() << "the sanitizer's shadow memory changes every figure";
    const std::string home = ownGroupProcs();
    if (home.empty()) GTEST_SKIP() << "no memory group of this process found";
    // Starts with a roomy 8 GiB so that moving in cannot fail for lack of memory; the tight limit
    // is set once the process is inside.
    test::MemoryGroup group(8.0 * 1024 * 1024 * 1024);
    if (!group.made()) GTEST_SKIP() << group.whyNot();
    if (!group.enter(getpid())) GTEST_SKIP() << "this process could not be moved into a memory group";
    // Its destructor moves the process back on every way out, a failed assertion included.
    // Declared after the group, it is destroyed before it, which matters because a control group
    // that still holds a process cannot be removed.
    struct GoHome {
        std::string procs;
        ~GoHome() { std::ofstream(procs) << getpid() << std::flush; }
    } goHome{home};
    const double need = filmMemoryBytes(3840, 2160, false);
    // The limit is what the group uses now plus half of what the film needs, so the refusal does
    // not depend on how much earlier tests left allocated. A negative usage figure counts as 0.
    ASSERT_TRUE(group.setLimit(std::max(0.0, group.usageBytes()) + need / 2));
    const std::vector<std::string> lines = test::runLine("flightfilm big.mp4 3840 2160 2");
    std::string line;
    for (const std::string& l : lines)
        if (contains(l, "give ")) line = l;
    ASSERT_TRUE(contains(line, "ERROR: Film big.mp4 not made: 3840 x 2160 needs")) << joined(lines);
    EXPECT_TRUE(contains(line, "the memory limit of this control group")) << line;
    EXPECT_TRUE(namesIn(".").empty());
    int w = 0, h = 0;
    ASSERT_EQ(std::sscanf(line.c_str() + line.find("give ") + 5, "%d x %d", &w, &h), 2) << line;
    EXPECT_LT(w, 3840);
    // Half a second at 4 frames a second makes 2 frames, enough to prove that the size works.
    setFlight(0.5);
    const std::vector<std::string> again =
        test::runLine("flightfilm fits.mp4 " + std::to_string(w) + " " + std::to_string(h) + " 4");
    EXPECT_TRUE(anyLineHas(again, "Film fits.mp4 written")) << joined(again);
    // Raised again while the process is still inside, so that the cleanup does not run under the
    // tight limit.
    group.setLimit(8.0 * 1024 * 1024 * 1024);
}

// A full disk, as a file-size limit makes one (ulimit -f): the write is
// refused partway, as ENOSPC would refuse it.
TEST_F(Film, AWriteRefusedPartwayLeavesNothing) {
    for (const char* target : {"full.mp4", "full/"}) {
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit low = saved;
        // Only the soft limit is lowered: a process may raise that again up to its hard limit
        // without special rights, which the restore below depends on.
        low.rlim_cur = 6000;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
        // Past the limit the kernel sends SIGXFSZ, which ends a process by default. The write
        // returns EFBIG, the "File too large" expected here, only where that signal is ignored or
        // handled.
        const std::vector<std::string> lines = test::runLine(std::string("flightfilm ") + target + " 320 240 10");
        // Restored before the first check, since the limit holds for every file this process
        // writes, a redirected test log among them.
        setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_TRUE(anyLineHas(lines, std::string("ERROR: Film ") + target + " not written: File too large"))
            << joined(lines);
        EXPECT_TRUE(namesIn(".").empty()) << target;
    }
}

// A full disk for real: a small file system of its own, where the machine
// lets the test mount one.
TEST_F(Film, AFullDiskLeavesNothing) {
    fs::create_directory("small");
    // 16 KiB is too little for either film, so the write runs into a real ENOSPC. Mounting needs
    // rights that an ordinary user lacks, hence the skip.
    if (mount("tmpfs", "small", "tmpfs", 0, "size=16k") != 0) GTEST_SKIP() << "cannot mount a small file system here";
    // Declared only after the mount has worked, and run before TearDown removes the work
    // directory. MNT_DETACH lets go of the mount even if something in it is still open.
    struct Unmount {
        ~Unmount() { umount2("small", MNT_DETACH); }
    } unmount;
    for (const char* target : {"small/full.mp4", "small/full/"}) {
        const std::vector<std::string> lines = test::runLine(std::string("flightfilm ") + target + " 320 240 10");
        EXPECT_TRUE(anyLineHas(lines, std::string("ERROR: Film ") + target + " not written: No space left on device"))
            << joined(lines);
        EXPECT_TRUE(namesIn("small").empty()) << target;
    }
}

TEST_F(Film, QuitStopsAFilmAndLeavesNothing) {
    if (!test::haveCommand("xdotool")) GTEST_SKIP() << "needs xdotool";
    const std::string window = run("xdotool search --pid " + std::to_string(getpid()) + " 2>/dev/null | head -n 1");
    if (window.empty()) GTEST_SKIP() << "cannot find this test's window";
    // 600 s at 30 frames a second, so the film cannot be finished before the key is pressed.
    setFlight(600);
    for (const char* target : {"long.mp4", "long/"}) {
        // The round before ended with the flag set, which would stop the next film at once.
        AppState.quit = false;
        const fs::path here = fs::current_path();
        // Shared by both threads: set when the command returns, it ends the waiting and the
        // pressing.
        std::atomic<bool> done{false};
        // Pressed once the film is under way: its temporary is there.
        std::thread presser([&] {
            // Waits at most 600 x 50 ms = 30 s for the film to start, then presses anyway, so that
            // a film that never starts cannot hang the test here.
            for (int i = 0; i < 600 && !done; ++i) {
                bool started = false;
                for (const auto& entry : fs::directory_iterator(here))
                    started |= entry.path().filename().string().rfind(".veln-", 0) == 0;
                if (started) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            // Pressed again and again until the command returns, as a single key press could come
            // at a moment when nobody reads it.
            while (!done) {
                // The window id was read with its line end, which is cut off here; left in, it
                // would split the shell command in two.
                std::system(("xdotool key --window " + window.substr(0, window.size() - 1) + " Escape >/dev/null 2>&1").c_str());
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
        });
        const auto start = std::chrono::steady_clock::now();
        const std::vector<std::string> lines = test::runLine(std::string("flightfilm ") + target + " 640 360 30");
        // Must come before the join: the presser loops until it sees this flag, and the join would
        // otherwise wait for ever.
        done = true;
        presser.join();
        EXPECT_TRUE(anyLineHas(lines, std::string("Film ") + target + " stopped (Quit): nothing written"))
            << joined(lines);
        // Stopping the film must not swallow the key press: the program itself still has to end.
        EXPECT_TRUE(AppState.quit);
        EXPECT_TRUE(namesIn(".").empty()) << target;
        // 18000 frames were asked for; the stop came long before.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(120));
    }
    AppState.quit = false;
}

TEST_F(Film, QuitCommandEndsTheProgramAndTheScript) {
    // The second line is a film that could be made, so a missing after.mp4 below means that the
    // script stopped at quit and not that the film was refused.
    test::writeFile("end.csf", "quit\nflightfilm after.mp4 320 240 10\n");
    test::runLine("script end");
    EXPECT_TRUE(AppState.quit);
    EXPECT_TRUE(!fs::exists("after.mp4"));
}

}  // namespace
