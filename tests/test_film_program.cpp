// The one-command film: run.sh from an elevation file with --film FLIGHT.csf
// OUT, the real script, importer and viewer under the script's own Xvfb, in
// a copy of the project's scripts and data. The flight script is what
// flightsave writes: pose commands and flightkey lines.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/PngFile.h"
#include "console/Console.h"
#include "support/FilmDecode.h"
#include "support/ProgramRunner.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool knowsCommand(const std::string& name) {
    for (const Console::Command* command : Console::state().commands)
        if (command->name == name) return true;
    return false;
}

void copyProject(const fs::path& root) {
    fs::create_directories(root);
    fs::copy_file(test::sourceDir() / "run.sh", root / "run.sh");
    fs::copy(test::sourceDir() / "scripts", root / "scripts", fs::copy_options::recursive);
    fs::copy(test::sourceDir() / "data", root / "data", fs::copy_options::recursive);
}

struct ScriptRun {
    int code = -1;
    std::string output;
};

// `bash ROOT/run.sh ARGS` from `from`, without a display, with the programs
// of this build.
ScriptRun runScript(const fs::path& root, const fs::path& from, const std::string& args) {
    const fs::path out = from / "run-output.txt";
    const std::string command = "cd '" + from.string() + "' && env -u DISPLAY -u VELN_LOG VELN_PREBUILT_DIR='" +
                                test::binaryDir().string() + "' ALSOFT_DRIVERS=null timeout 600 bash '" +
                                (root / "run.sh").string() + "' " + args + " > '" + out.string() + "' 2>&1";
    ScriptRun run;
    const int status = std::system(command.c_str());
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output = test::readFile(out);
    return run;
}

// A 256 map of hills, as a heightmap of ours (run.sh imports it as it is).
void writeHeightmap(const fs::path& path) {
    std::string raw;
    for (int z = 0; z <= 256; ++z)
        for (int x = 0; x <= 256; ++x) {
            const int h = 20000 + int(9000 * std::sin(x * 0.05) * std::cos(z * 0.04));
            raw += char(h & 0xff);
            raw += char(h >> 8);
        }
    test::writeFile(path, raw);
}

// Five seconds along the hills, as flightsave writes a flight.
void writeFlight(const fs::path& path) {
    test::writeFile(path,
                    "flightclear\n"
                    "camsetposition -80 90 -80\ncamsetangles 45 -12\nflightkey 0\n"
                    "camsetposition -20 100 -10\ncamsetangles 80 -10\nflightkey 2\n"
                    "camsetposition 40 95 30\ncamsetangles 120 -15\nflightkey 1.5\n"
                    "camsetposition 80 110 70\ncamsetangles 150 -20\nflightkey 1.5\n");
}

class FilmProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::haveCommand("Xvfb")) GTEST_SKIP() << "needs Xvfb";
    }
    // The flight commands come with the flight's own work; without them a
    // flight script makes no flight.
    bool haveFlightCommands() const { return knowsCommand("flightkey"); }
};

TEST_F(FilmProgram, OneCommandMakesAnMp4AndPngFramesThatMatchIt) {
    if (!haveFlightCommands()) GTEST_SKIP() << "the viewer has no flightkey command";
    test::ScopedWorkDir dir("film-program");
    const fs::path root = dir.path() / "project";
    copyProject(root);
    writeHeightmap(dir.path() / "hills.raw");
    writeFlight(dir.path() / "flight.csf");

    const ScriptRun mp4 = runScript(root, dir.path(), "hills.raw --film flight.csf out.mp4 --film-size 320x240 --film-fps 10");
    ASSERT_EQ(mp4.code, 0) << mp4.output;
    EXPECT_TRUE(contains(mp4.output, "written: 50 frames of 320 x 240 at 10 fps")) << mp4.output;
    EXPECT_TRUE(contains(mp4.output, "Film: " + (dir.path() / "out.mp4").string())) << mp4.output;
    ASSERT_TRUE(fs::exists(dir.path() / "out.mp4"));
    if (test::haveCommand("ffprobe")) {
        const std::string probe = "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                  "stream=codec_name,width,height,nb_read_frames -of default=noprint_wrappers=1 '" +
                                  (dir.path() / "out.mp4").string() + "' > '" + (dir.path() / "probe.txt").string() +
                                  "'";
        ASSERT_EQ(std::system(probe.c_str()), 0);
        const std::string read = test::readFile(dir.path() / "probe.txt");
        EXPECT_TRUE(contains(read, "codec_name=h264")) << read;
        EXPECT_TRUE(contains(read, "width=320\nheight=240")) << read;
        EXPECT_TRUE(contains(read, "nb_read_frames=50")) << read;
    }
    const test::DecodedFilm film = test::decodeFilm((dir.path() / "out.mp4").string());
    ASSERT_EQ(film.codec, "h264");
    ASSERT_EQ(film.frames.size(), 50u);

    const ScriptRun png = runScript(root, dir.path(), "hills.raw --film flight.csf frames/ --film-size 320x240 --film-fps 10");
    ASSERT_EQ(png.code, 0) << png.output;
    double least = 99;
    for (int i = 0; i < 50; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "frame%05d.png", i);
        int w = 0, h = 0;
        std::string rgb;
        ASSERT_TRUE(readPngFile((dir.path() / "frames" / name).string(), w, h, rgb)) << name;
        ASSERT_EQ(w * 1000 + h, 320240);
        least = std::min(least, test::psnr(film.frames[i], rgb));
    }
    EXPECT_FALSE(fs::exists(dir.path() / "frames" / "frame00050.png"));
    EXPECT_GT(least, 35.0);

    // Never over a file that is there.
    const ScriptRun again = runScript(root, dir.path(), "hills.raw --film flight.csf out.mp4 --film-size 320x240 --film-fps 10");
    EXPECT_NE(again.code, 0);
    EXPECT_TRUE(contains(again.output, "exists")) << again.output;
}

// An absurd size is refused in a line of the viewer's, and run.sh says no
// film was made.
TEST_F(FilmProgram, AnAbsurdSizeIsALineAndNoFile) {
    test::ScopedWorkDir dir("film-program");
    const fs::path root = dir.path() / "project";
    copyProject(root);
    writeHeightmap(dir.path() / "hills.raw");
    writeFlight(dir.path() / "flight.csf");
    const ScriptRun run = runScript(root, dir.path(), "hills.raw --film flight.csf big.mp4 --film-size 100000x100000");
    EXPECT_NE(run.code, 0);
    EXPECT_TRUE(contains(run.output, "ERROR: Film size 100000 x 100000 refused")) << run.output;
    EXPECT_TRUE(contains(run.output, "no film was written")) << run.output;
    EXPECT_FALSE(fs::exists(dir.path() / "big.mp4"));
}

// "quit" in a script named on the command line ends the viewer by itself,
// as the Quit key does, and no line after it runs; a film asked for without
// a flight is refused in a line and leaves no file.
TEST(QuitCommand, AScriptEndingInQuitEndsTheViewer) {
    if (!test::haveCommand("Xvfb")) GTEST_SKIP() << "needs Xvfb";
    test::ScopedWorkDir dir("quit-program");
    const std::string prepare = "bash '" + (test::sourceDir() / "scripts/prepare_rundir.sh").string() + "' '" +
                                test::binaryDir().string() + "' '" + dir.path().string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(prepare.c_str()), 0);
    test::writeFile(dir.path() / "end.csf", "flightfilm none.mp4 320 240 10\nquit\nscreenshot after.png\n");
    test::ProgramRunner program(dir.path(), {{"VELN_LOG", (dir.path() / "log.txt").string()}}, {"end.csf"});
    const int code = program.wait(120);
    ASSERT_EQ(code, 0) << program.stdoutText();
    const std::string log = test::readFile(dir.path() / "log.txt");
    EXPECT_TRUE(contains(log, "ERROR: Film none.mp4 not made: the flight needs two keyframes or more")) << log;
    EXPECT_TRUE(contains(log, "Shutting down...")) << log;
    EXPECT_FALSE(contains(log, "Taking screenshot after.png")) << log;
    EXPECT_FALSE(fs::exists(dir.path() / "none.mp4"));
    EXPECT_FALSE(fs::exists(dir.path() / "after.png"));
}

}  // namespace
