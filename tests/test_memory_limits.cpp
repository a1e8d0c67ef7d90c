// The viewer as a user runs it under real memory limits: `ulimit -v` set in
// the child before it starts, or a memory control group of the test's own.
// A map or morphing that cannot fit is refused before anything goes; the
// kernel never has to kill the viewer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "base/PngFile.h"
#include "support/MemoryGroup.h"
#include "support/ProgramRunner.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Every file the viewer reads, as run.sh lays them out.
bool prepareRunDirectory(const fs::path& dir) {
    const std::string cmd = "bash '" + (test::sourceDir() / "scripts/prepare_rundir.sh").string() + "' '" +
                            test::binaryDir().string() + "' '" + dir.string() + "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0 && fs::exists(dir / "terrain.vsh");
}

// Share of the picture's pixels that are ground, not sky: the sky here is
// blue above all, the ground green or brown (red and green above blue).
double groundShare(const std::string& rgb) {
    size_t ground = 0, pixels = rgb.size() / 3;
    for (size_t i = 0; i < pixels; ++i) {
        const int r = (unsigned char)rgb[3 * i], g = (unsigned char)rgb[3 * i + 1], b = (unsigned char)rgb[3 * i + 2];
        if (g > b && r + g > 2 * b) ++ground;
    }
    return pixels ? double(ground) / double(pixels) : 0;
}

}  // namespace

TEST(MemoryLimits, AddressSpaceLimitRefusesALargerMapAndKeepsTheCurrentOneDrawn) {
    if (test::kSanitized) GTEST_SKIP() << "the sanitizer reserves terabytes of address space";
    if (!test::haveCommand("xdotool")) GTEST_SKIP() << "needs xdotool";
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    test::ScopedWorkDir dir("memlimit");
    ASSERT_TRUE(prepareRunDirectory(dir.path()));
    // A 1024 map, then one of 32768 (its heights alone are 2 GB, with the
    // driver's copy of its height chunks 6.4 GB) under 4 GB of address space.
    // A 16384 map (1.6 GB) fits or not by how much address space the
    // process has taken already, which grows with the machine's cores (a
    // malloc arena and a driver thread each): the larger one fits nowhere.
    test::writeFile("limit.csf",
                    "tercreatemap 1024 64\ntercreatemap 32768 64\ncamsetposition 0 80 0\ncamsetangles 45 -30\n"
                    "screenshot after\n");
    const fs::path logFile = dir.path() / "log.txt";
    test::ChildLimits limits;
    limits.addressSpace = 4ull << 30;
    test::ProgramRunner program(dir.path(), {{"VELN_LOG", logFile.string()}, {"ALSOFT_DRIVERS", "null"}},
                                {"--no-autoexec-map", "./limit.csf"}, limits);
    ASSERT_FALSE(program.waitForWindow(60).empty()) << program.stdoutText();
    ASSERT_TRUE(program.waitForText(logFile, "Taking screenshot after.png", 60)) << test::readFile(logFile);
    for (int i = 0; i < 300 && !fs::exists("after.png"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    program.closeWindow();
    EXPECT_EQ(program.wait(30), 0);
    const std::string log = test::readFile(logFile);
    const std::string refusal = "ERROR: Not enough memory for map size 32768 with patch size 64!\nMap size ";
    const size_t at = log.find(refusal);
    ASSERT_NE(at, std::string::npos) << log;
    // The size named is one between the map kept and the one refused.
    const int fits = std::atoi(log.c_str() + at + refusal.size());
    EXPECT_GE(fits, 1024) << log;
    EXPECT_LT(fits, 32768) << log;
    const std::string fitsLine = " or less fits in the address-space limit (ulimit -v).\n";
    EXPECT_EQ(log.compare(at + refusal.size() + std::to_string(fits).size(), fitsLine.size(), fitsLine), 0) << log;
    EXPECT_EQ(log.find("Could not build terrain"), std::string::npos) << log;
    int width = 0, height = 0;
    std::string rgb;
    ASSERT_TRUE(readPngFile("after.png", width, height, rgb));
    // Looking down across the 1024 map from above its middle: ground fills
    // most of the picture, where a lost map leaves the sky alone.
    EXPECT_GT(groundShare(rgb), 0.5) << "the map kept is not drawn";
}

// In a container: the 4096 map built, the group's limit is lowered to what
// the viewer holds and half the morph targets (69 MB of them) more. Morphing
// switched on then is refused with its line, and the viewer runs on.
TEST(MemoryLimits, MorphTargetsThatWouldNotFitTheContainerAreRefused) {
    if (test::kSanitized) GTEST_SKIP() << "the sanitizer's shadow memory changes every figure";
    if (!test::haveCommand("xdotool")) GTEST_SKIP() << "needs xdotool";
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    test::MemoryGroup group(2.0 * 1024 * 1024 * 1024);
    if (!group.made()) GTEST_SKIP() << group.whyNot();
    test::ScopedWorkDir dir("memgroup");
    ASSERT_TRUE(prepareRunDirectory(dir.path()));
    test::writeFile("map.csf", "tercreatemap 4096 64\n");
    const fs::path logFile = dir.path() / "log.txt";
    test::ChildLimits limits;
    limits.memoryGroupProcs = group.procsFile();
    test::ProgramRunner program(dir.path(), {{"VELN_LOG", logFile.string()}, {"ALSOFT_DRIVERS", "null"}},
                                {"--no-autoexec-map", "./map.csf"}, limits);
    ASSERT_FALSE(program.waitForWindow(60).empty()) << program.stdoutText();
    ASSERT_TRUE(program.waitForText(logFile, "Total Memory used:", 60)) << test::readFile(logFile);
    ASSERT_TRUE(program.waitForText(logFile, "Available Console Commands:", 60));
    // A few frames drawn, so that the driver's first costs are in the charge,
    // and the charge settled: on a loaded machine the first frames come late
    // and the build's scratch is handed back late, so one early reading can
    // be tens of megabytes off what the viewer holds when the command runs.
    const double morphTargets = 4096.0 * 4096 * 4 * (65.0 / 64) * (65.0 / 64);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    double usage = group.usageBytes();
    for (int tries = 0; tries < 20; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const double now = group.usageBytes();
        const bool settled = std::abs(now - usage) < 2.0 * 1024 * 1024;
        usage = std::max(usage, now);
        if (settled) break;
    }
    ASSERT_GT(usage, 0);
    // Half the targets' room: not enough for them, and room for the frames
    // and the typing (a quarter was seen to starve the viewer itself).
    ASSERT_TRUE(group.setLimit(usage + morphTargets / 2)) << "the limit could not be lowered to " << usage;
    // Typed into the console, open at start-up.
    ASSERT_TRUE(program.xdotool("type --delay 30 'tersetmorph 1'"));
    ASSERT_TRUE(program.xdotool("key Return"));
    EXPECT_TRUE(program.waitForText(logFile, "ERROR: Could not create morph targets! Out of memory, morphing off.", 30))
        << test::readFile(logFile);
    // Room again, and the viewer ends as it would.
    group.setLimit(2.0 * 1024 * 1024 * 1024);
    program.closeWindow();
    EXPECT_EQ(program.wait(30), 0) << "the viewer did not end of itself (killed by the kernel?)";
    EXPECT_EQ(test::readFile(logFile).find("Morph targets:"), std::string::npos) << "the targets were built";
}
