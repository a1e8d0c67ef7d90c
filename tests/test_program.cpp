// The whole program, run as a user runs it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "support/ProgramRunner.h"
#include "support/TestSupport.h"

namespace {

std::map<std::string, std::string> programEnv(const std::filesystem::path& dir) {
    return {{"VELN_LOG", (dir / "log.txt").string()}, {"ALSOFT_DRIVERS", "null"}};
}

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool haveDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display && *display && test::haveCommand("xdotool");
}

}  // namespace

TEST(Program, WithoutConfigurationItSaysSoAndExitsZero) {
    test::ScopedWorkDir dir("program");
    test::ProgramRunner program(dir.path(), programEnv(dir.path()));
    EXPECT_EQ(program.wait(), 0);
    EXPECT_EQ(program.stdoutText(), "Could not read configuration file, run config.exe!\n");
}

TEST(Program, QuitKeyEndsTheProgramAndTheLogSaysSo) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display and xdotool";
    test::ScopedWorkDir dir("program");
    test::writeFile("config.cfg", test::readFile(test::sourceDir() / "data" / "config.cfg"));
    test::writeFile("autoexec.csf", "# nothing\n");
    test::ProgramRunner program(dir.path(), programEnv(dir.path()));
    ASSERT_FALSE(program.waitForWindow().empty()) << program.stdoutText();
    // Keys pressed during start-up wait in the window's queue until the first
    // frame; wait for the loop so that press and release arrive apart.
    ASSERT_TRUE(program.waitForText(dir.path() / "log.txt", "Available Console Commands:"));
    usleep(300000);
    // Held until the program has gone: a press and release within one frame
    // never reach the input pass, however slow the frames are.
    EXPECT_TRUE(program.xdotool("keydown Escape"));
    EXPECT_EQ(program.wait(), 0);
    program.xdotool("keyup Escape");

    std::string log = test::readFile(dir.path() / "log.txt");
    EXPECT_TRUE(endsWith(log, "Shutting down...\n")) << log;
    EXPECT_NE(log.find("OpenGL initialized\n"), std::string::npos);
    EXPECT_EQ(program.stdoutText(), "GLFW initialized\n");
}

TEST(Program, ClosingTheWindowEndsTheProgram) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display and xdotool";
    test::ScopedWorkDir dir("program");
    test::writeFile("config.cfg", "[VIDEO] ScreenX 320 ScreenY 240");
    test::ProgramRunner program(dir.path(), programEnv(dir.path()));
    ASSERT_FALSE(program.waitForWindow().empty()) << program.stdoutText();
    EXPECT_TRUE(program.closeWindow());
    EXPECT_EQ(program.wait(), 0);
    EXPECT_TRUE(endsWith(test::readFile(dir.path() / "log.txt"), "Shutting down...\n"));
}

TEST(Program, ValueThatIsNotANumberIsReportedAndStartUpGoesOn) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display and xdotool";
    test::ScopedWorkDir dir("program");
    test::writeFile("config.cfg", "[VIDEO] ScreenX 320 ScreenY 240 Fullscreen=1 ScreenY 100 [MAPPING] Quit ESCAPE");
    test::ProgramRunner program(dir.path(), programEnv(dir.path()));
    ASSERT_FALSE(program.waitForWindow().empty()) << program.stdoutText();
    // Reading stopped before the bindings: Escape is bound to nothing now.
    program.closeWindow();
    EXPECT_EQ(program.wait(), 0);
    std::string out = program.stdoutText();
    EXPECT_NE(out.find("ERROR: config.cfg: value 'ScreenY' of key 'Fullscreen=1' is not a number"), std::string::npos)
        << out;
    EXPECT_NE(out.find("GLFW initialized\n"), std::string::npos);
}

TEST(Program, WindowSizeMustBePositive) {
    test::ScopedWorkDir dir("program");
    test::writeFile("config.cfg", "[VIDEO] ScreenX 640 ScreenY 0");
    test::ProgramRunner program(dir.path(), programEnv(dir.path()));
    EXPECT_EQ(program.wait(), 0);
    std::string out = program.stdoutText();
    EXPECT_NE(out.find("ERROR: config.cfg needs positive ScreenX and ScreenY values\nCould not set Video Mode\n"),
              std::string::npos)
        << out;
}
