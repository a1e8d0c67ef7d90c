// The whole program, run as a user runs it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "support/PrivateDisplay.h"
#include "support/ProgramRunner.h"
#include "support/TestSupport.h"

namespace {

// Sends the log into the test's own directory, where the tests read it back, and gives OpenAL Soft
// its null output so that no sound device is needed.
std::map<std::string, std::string> programEnv(const std::filesystem::path& dir) {
    return {{"VELN_LOG", (dir / "log.txt").string()}, {"ALSOFT_DRIVERS", "null"}};
}

// The size check comes first because a longer tail would make the subtraction wrap round and
// compare throw.
bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// An empty DISPLAY counts as none. Whether a server answers there is not checked.
bool haveDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display && *display && test::haveCommand("xdotool");
}

}  // namespace

// The work directory starts without a config.cfg. The exact match on stdout also shows that the
// program ends before it prints "GLFW initialized", so this test needs no display and has no skip.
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
    // The log line comes before the loop is certain to be running, so 0.3 s more are allowed for
    // the first frames.
    usleep(300000);
    // Held until the program has gone: a press and release within one frame
    // never reach the input pass, however slow the frames are.
    EXPECT_TRUE(program.xdotool("keydown Escape"));
    EXPECT_EQ(program.wait(), 0);
    // The X server outlives the program and would otherwise keep Escape held down for whatever
    // uses the display next.
    program.xdotool("keyup Escape");

    std::string log = test::readFile(dir.path() / "log.txt");
    EXPECT_TRUE(endsWith(log, "Shutting down...\n")) << log;
    EXPECT_NE(log.find("OpenGL initialized\n"), std::string::npos);
    EXPECT_EQ(program.stdoutText(), "GLFW initialized\n");
}

TEST(Program, ClosingTheWindowEndsTheProgram) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display and xdotool";
    test::ScopedWorkDir dir("program");
    // Without a [MAPPING] section this file binds no Quit key; the run ends through the window
    // alone.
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
    // Words are split at blanks, so "Fullscreen=1" is taken as a key and the following "ScreenY"
    // as its value. Reading stops there, but 320 and 240 were read before it, so the window still
    // opens.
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

// The size is refused before a window is needed, so the test runs without a display. The exit code
// is 0 here too, which leaves the printed text as the only sign of the error.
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

// Commands typed in full at the open console, as a person copies them from
// the importer's last line or the README, with completion on: each runs as
// typed, on the file it names.
TEST(Program, CommandsTypedInFullRunAsTyped) {
    // On a display of its own the typed keys cannot land in another program's window, and no other
    // window can take the focus.
    test::PrivateDisplay display;
    if (!display.running()) GTEST_SKIP() << "no Xvfb";
    if (!test::haveCommand("xdotool")) GTEST_SKIP() << "needs xdotool";
    test::ScopedWorkDir dir("program-typed");
    test::writeFile("config.cfg", "[VIDEO] ScreenX 320 ScreenY 240 [MAPPING] Quit ESCAPE\n");
    test::writeFile("autoexec.csf", "# nothing\n");
    // The script's one command leaves its own line in the log, which shows that the file with
    // exactly this name was run.
    test::writeFile("n44w072-512.csf", "setmovementspeed 7 mps\n");
    const auto log = dir.path() / "log.txt";
    test::ProgramRunner program(dir.path(), programEnv(dir.path()));
    ASSERT_FALSE(program.waitForWindow(30).empty()) << program.stdoutText();
    ASSERT_TRUE(program.waitForText(log, "Available Console Commands:", 30));
    usleep(500000);

    const std::pair<const char*, const char*> lines[] = {
        {"script n44w072-512", "Movement speed set to 7.00mps"},
        {"screenshot washington1", "Taking screenshot washington1.png"},
        {"savepose home", "Pose saved to home.csf"},
    };
    // Each answer is awaited before the next line is typed, so keys never pile up behind a command
    // that is still running. The single quotes keep the typed line with its blank together as one
    // argument.
    for (const auto& [typed, said] : lines) {
        EXPECT_TRUE(program.xdotool(std::string("type --delay 30 '") + typed + "'"));
        EXPECT_TRUE(program.xdotool("key Return"));
        EXPECT_TRUE(program.waitForText(log, said, 20)) << typed;
    }
    EXPECT_TRUE(program.waitForText(log, "Pose saved", 20));
    usleep(300000);
    program.xdotool("keydown Escape");
    EXPECT_EQ(program.wait(), 0);
    program.xdotool("keyup Escape");

    const std::string text = test::readFile(log);
    // The console echoes a line as " : ", the text and a blank. Matching up to the line's end
    // catches anything that completion added after the typed words, which the answers alone might
    // not show.
    for (const auto& [typed, said] : lines)
        EXPECT_NE(text.find(std::string(" : ") + typed + " \n"), std::string::npos) << typed << "\n" << text;
    EXPECT_EQ(text.find("not found"), std::string::npos) << text;
    EXPECT_TRUE(std::filesystem::exists("washington1.png"));
    EXPECT_TRUE(std::filesystem::exists("home.csf"));
    // "enshot" and "vepose" are the tails of "screenshot" and "savepose". Files with these names
    // would mean that part of the command word had been taken for the argument.
    EXPECT_FALSE(std::filesystem::exists("enshot.png"));
    EXPECT_FALSE(std::filesystem::exists("vepose.csf"));
}

// The shipped configuration binds Pick to the left mouse button: with the
// cursor freed (Tab), a click on the window asks for the ground under it.
TEST(Program, TheLeftButtonPicksWithTheShippedConfiguration) {
    // A display of its own: the pointer and focus the tests before left
    // behind are not this window's.
    test::PrivateDisplay display;
    if (!display.running()) GTEST_SKIP() << "no Xvfb";
    if (!test::haveCommand("xdotool")) GTEST_SKIP() << "needs xdotool";
    test::ScopedWorkDir dir("program-pick");
    test::writeFile("config.cfg", test::readFile(test::sourceDir() / "data" / "config.cfg"));
    test::writeFile("autoexec.csf", "# nothing\n");
    const auto log = dir.path() / "log.txt";
    test::ProgramRunner program(dir.path(), programEnv(dir.path()));
    ASSERT_FALSE(program.waitForWindow().empty()) << program.stdoutText();
    ASSERT_TRUE(program.waitForText(log, "Available Console Commands:"));
    usleep(300000);
    EXPECT_TRUE(program.xdotool("keydown Tab"));
    usleep(300000);
    program.xdotool("keyup Tab");
    EXPECT_TRUE(program.xdotool("mousemove 200 150"));
    usleep(200000);
    EXPECT_TRUE(program.xdotool("mousedown 1"));
    usleep(300000);
    program.xdotool("mouseup 1");
    EXPECT_TRUE(program.waitForText(log, "Pick: no map is loaded\n", 10)) << test::readFile(log);
    program.xdotool("keydown Escape");
    EXPECT_EQ(program.wait(), 0);
    program.xdotool("keyup Escape");
}
