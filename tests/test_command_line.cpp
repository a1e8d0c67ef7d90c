// The program's command line: scripts named after autoexec.csf, --help and
// what an unknown option or a missing script does.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/AppState.h"
#include "app/CommandLine.h"
#include "support/PrivateDisplay.h"
#include "support/ProgramRunner.h"
#include "support/TestSupport.h"
#include "terrain/Terrain.h"
#include "test_render_fixtures.h"

using namespace std::chrono_literals;

// The parser is tested alone, with no script run. Options may stand before or after scripts
// without disturbing script order. "--" ends the options, so "-odd.csf" after it is a script. An
// empty argument is dropped without an error, while a lone "-" counts as a script name.
TEST(CommandLine, ScriptsInOrderOptionsAndErrors) {
    struct Case {
        std::vector<const char*> args;
        bool help;
        std::vector<std::string> scripts;
        // One message is expected per unknown option: "--fast a.csf -x" gives 2, and a.csf between
        // them is still taken as a script.
        size_t errors;
    } cases[] = {
        {{}, false, {}, 0},
        {{"a.csf", "b.csf"}, false, {"a.csf", "b.csf"}, 0},
        {{"--help"}, true, {}, 0},
        {{"a.csf", "-h"}, true, {"a.csf"}, 0},
        {{"--fast", "a.csf", "-x"}, false, {"a.csf"}, 2},
        {{"--", "-odd.csf"}, false, {"-odd.csf"}, 0},
        {{"", "-"}, false, {"-"}, 0},
        {{"--no-autoexec-map", "map.csf"}, false, {"map.csf"}, 0},
        {{"map.csf", "--", "--no-autoexec-map"}, false, {"map.csf", "--no-autoexec-map"}, 0},
    };
    for (const Case& c : cases) {
        // The parser receives argv as main does, program name first. No row lists that name among
        // its scripts, so the parser has to skip it.
        std::vector<const char*> argv = {"VelnFramework"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        CommandLine line = parseCommandLine(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(line.help, c.help) << argv.size();
        EXPECT_EQ(line.scripts, c.scripts);
        // The expected flag is worked out from the row: true when its first argument is the
        // switch. In the last row the switch stands after "--", so the flag must stay false and
        // the same text turns up as a script name.
        EXPECT_EQ(line.noAutoexecMap, c.args.size() > 0 && std::string(c.args[0]) == "--no-autoexec-map");
        ASSERT_EQ(line.errors.size(), c.errors);
        for (const std::string& error : line.errors) {
            // rfind with position 0 can match at the start alone, so this is a prefix test. The
            // prefix ends in one dash, which fits both "--fast" and "-x".
            EXPECT_EQ(error.rfind("ERROR: Unknown option -", 0), 0u) << error;
            EXPECT_EQ(error.back(), '\n');
        }
    }
}

TEST(CommandLine, ScriptsRunInOrderAndStopOnceQuitIsAsked) {
    test::ScopedWorkDir dir("cmdline-run");
    test::writeFile("one.csf", "setmovementspeed 4 mps\n");
    // Written as Two.csf but asked for as two.csf below: on a file system that tells case apart,
    // the speed of 5 is printed only if the lookup ignores case.
    test::writeFile("Two.csf", "setmovementspeed 5 mps\n");
    test::markLog();
    runCommandLineScripts({"one.csf", "nothere.csf", "two.csf"});
    std::vector<std::string> lines = test::linesSinceMark();
    // Gives the index of the first equal line, or lines.size() if there is none. A missing line
    // thus sorts behind those present, and the order checks below depend on that.
    auto at = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
    EXPECT_LT(at("Movement speed set to 4.00mps = 14.40kmh = 8.95mph"),
              at("ERROR: Script nothere.csf named on the command line does not exist"));
    EXPECT_LT(at("ERROR: Script nothere.csf named on the command line does not exist"),
              at("Movement speed set to 5.00mps = 18.00kmh = 11.18mph"));
    // This bound closes the chain: without it a missing last line would have the index
    // lines.size() and still pass as coming after the others. It also shows that the missing
    // script did not stop the one behind it.
    EXPECT_LT(at("Movement speed set to 5.00mps = 18.00kmh = 11.18mph"), static_cast<long>(lines.size()));

    // With quit already set the script must not print even its echo. The same call after the flag
    // is cleared does print, which shows that the flag caused the silence, and later tests find
    // quit false again.
    AppState.quit = true;
    test::markLog();
    runCommandLineScripts({"one.csf"});
    EXPECT_TRUE(test::linesSinceMark().empty());
    AppState.quit = false;
    test::markLog();
    runCommandLineScripts({"one.csf"});
    EXPECT_FALSE(test::linesSinceMark().empty());
}

// Under --no-autoexec-map the map lines of autoexec.csf (also those of a
// script it runs) say that they are skipped and build nothing; its other
// lines run, and the scripts of the command line run after it as before.
TEST(CommandLine, NoAutoexecMapSkipsOnlyTheMapCommandsOfAutoexec) {
    test::ScopedWorkDir dir("cmdline-nomap");
    // Three kinds of line: a map command to skip, a setting that must still run, and a nested
    // script whose own line is a map command. "script more" names more.csf without its ending.
    test::writeFile("autoexec.csf", "terloadmap terrain1024.raw 1024 16\nsetmovementspeed 4 mps\nscript more\n");
    test::writeFile("more.csf", "tercreatemap 64 16\n");
    test::writeFile("map.csf", "setmovementspeed 5 mps\n");
    // The null check at the end says something about this run only if no terrain is left over from
    // an earlier test.
    AppState.terrain.reset();
    CommandLine line;
    line.noAutoexecMap = true;
    line.scripts = {"map.csf"};
    test::markLog();
    runStartScripts(line);
    std::vector<std::string> lines = test::linesSinceMark();
    auto at = [&](const std::string& text) { return std::find(lines.begin(), lines.end(), text) - lines.begin(); };
    const long size = static_cast<long>(lines.size());
    EXPECT_LT(at("Not running terloadmap terrain1024.raw 1024 16 of autoexec.csf: --no-autoexec-map, a script on "
                 "the command line loads the map"),
              at("Movement speed set to 4.00mps = 14.40kmh = 8.95mph"));
    // The skipped line stands in more.csf, yet the message says autoexec.csf: the script that was
    // started first is named, not the nested one.
    EXPECT_LT(at("Not running tercreatemap 64 16 of autoexec.csf: --no-autoexec-map, a script on the command line "
                 "loads the map"),
              at("Movement speed set to 5.00mps = 18.00kmh = 11.18mph"));
    EXPECT_LT(at("Movement speed set to 5.00mps = 18.00kmh = 11.18mph"), size);
    // Null, not merely without a map: a terloadmap that ran and failed would have left a terrain
    // object behind.
    EXPECT_EQ(AppState.terrain, nullptr);
    // Only autoexec.csf is affected.
    EXPECT_FALSE(AppState.skipMapCommands);
    // AppState is shared by the tests of this process, so the speed is put back.
    test::runLine("setmovementspeed 100 mps");
}

// Without a script on the command line, nothing loads the map that
// autoexec.csf's lines would have: the skipped lines do not claim a script
// loads it, and start-up ends with the line that no map is loaded and how
// to load one. A script that loads one leaves that line out; one that does
// not gets it too.
TEST(CommandLine, NoAutoexecMapWithoutAMapSaysHowToLoadOne) {
    // The map.csf row really builds a map, which needs a GL context.
    VELN_REQUIRE_GL();
    test::ScopedWorkDir dir("cmdline-nomap-noscript");
    test::writeFile("autoexec.csf", "terloadmap terrain1024.raw 1024 16\nsetmovementspeed 4 mps\n");
    test::writeFile("speed.csf", "setmovementspeed 5 mps\n");
    test::writeFile("map.csf", "tercreatemap 64 16\n");
    const std::string skippedAlone =
        "Not running terloadmap terrain1024.raw 1024 16 of autoexec.csf: --no-autoexec-map";
    const std::string skippedForScript =
        "Not running terloadmap terrain1024.raw 1024 16 of autoexec.csf: --no-autoexec-map, a script on the command "
        "line loads the map";
    const std::string noMap =
        "No map is loaded (--no-autoexec-map): load one with terloadmap or tercreatemap (listcommands)";
    struct Case {
        std::vector<std::string> scripts;
        // Refers to one of the two strings above instead of copying it, because the loop tells the
        // two apart by address.
        const std::string& skipped;
        bool mapLoaded;
    } cases[] = {
        {{}, skippedAlone, false},
        {{"speed.csf"}, skippedForScript, false},
        {{"map.csf"}, skippedForScript, true},
    };
    // The speed.csf row expects the wording that a script loads the map although that script loads
    // none: the wording follows from a script being named, since autoexec.csf runs before it. The
    // closing line goes by whether a map is there in the end.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scripts.empty() ? "no script" : c.scripts[0]);
        AppState.terrain.reset();
        CommandLine line;
        line.noAutoexecMap = true;
        line.scripts = c.scripts;
        test::markLog();
        runStartScripts(line);
        const std::vector<std::string> lines = test::linesSinceMark();
        EXPECT_TRUE(test::hasLine(lines, c.skipped));
        // Picks the message the row does not expect. The shorter text is the beginning of the
        // longer one, so this check holds only while hasLine compares whole lines.
        EXPECT_FALSE(test::hasLine(lines, &c.skipped == &skippedAlone ? skippedForScript : skippedAlone));
        EXPECT_EQ(AppState.terrain && AppState.terrain->HasMap(), c.mapLoaded);
        if (c.mapLoaded) {
            EXPECT_FALSE(test::hasLine(lines, noMap));
        } else {
            // back() on an empty vector is undefined, so the test stops here if nothing was
            // printed.
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back(), noMap);
        }
    }
    // Without --no-autoexec-map the line is not there, map or none.
    test::writeFile("autoexec.csf", "setmovementspeed 4 mps\n");
    // The last row left a map loaded; without this reset the run below would not show the case of
    // no map.
    AppState.terrain.reset();
    test::markLog();
    runStartScripts(CommandLine{});
    EXPECT_FALSE(test::hasLine(test::linesSinceMark(), noMap));
    AppState.terrain.reset();
    test::runLine("setmovementspeed 100 mps");
}

namespace {

bool haveXdotool() { return test::haveCommand("xdotool"); }

// Quit is mapped to Escape, the key the tests below send to end the program.
const char* const config = "[VIDEO] ScreenX 320 ScreenY 240 [MAPPING] Quit ESCAPE\n";

}  // namespace

// This starts the real program without a private display. Its output must equal usageText()
// exactly, so a log line on stdout would fail the test too.
TEST(CommandLine, HelpPrintsTheUsageAndExits) {
    test::ScopedWorkDir dir("cmdline-help");
    test::ProgramRunner program(dir.path(), {}, {"--help"});
    EXPECT_EQ(program.wait(20), 0);
    EXPECT_EQ(program.stdoutText(), usageText());
}

TEST(CommandLine, NamedScriptsRunAfterAutoexecInOrder) {
    test::PrivateDisplay display;
    if (!display.running()) GTEST_SKIP() << "no Xvfb";
    if (!haveXdotool()) GTEST_SKIP() << "needs xdotool";
    test::ScopedWorkDir dir("cmdline-scripts");
    test::writeFile("config.cfg", config);
    test::writeFile("verdana.glf", fixture::solidFont());
    test::writeFile("autoexec.csf", "setmovementspeed 1 mps\n");
    test::writeFile("First.csf", "setmovementspeed 2 mps\n");
    test::writeFile("second.csf", "setmovementspeed 3 mps\n");
    const auto logFile = dir.path() / "log.txt";
    // VELN_LOG names the file whose text is searched below. ALSOFT_DRIVERS=null selects OpenAL
    // Soft's silent output, so no sound device is needed.
    test::ProgramRunner program(dir.path(), {{"VELN_LOG", logFile.string()}, {"ALSOFT_DRIVERS", "null"}},
                                {"first.csf", "--bogus", "missing.csf", "second.csf"});
    ASSERT_FALSE(program.waitForWindow(30).empty()) << program.stdoutText();
    // The command list is logged after the start scripts, so once it appears their output is in
    // the file and Escape can be sent without cutting them short.
    ASSERT_TRUE(program.waitForText(logFile, "Available Console Commands:", 30));
    std::this_thread::sleep_for(300ms);
    program.xdotool("key Escape");
    EXPECT_EQ(program.wait(30), 0);
    const std::string log = test::readFile(logFile);
    const size_t one = log.find("Movement speed set to 1.00mps");
    const size_t two = log.find("Movement speed set to 2.00mps");
    const size_t missing = log.find("ERROR: Script missing.csf named on the command line does not exist\n");
    const size_t three = log.find("Movement speed set to 3.00mps");
    const size_t list = log.find("Available Console Commands:");
    // A failed find gives npos, the largest size_t. The strict chain one < two < missing < three <
    // list therefore also proves that the first four were found, and the wait above has already
    // seen the list.
    ASSERT_NE(one, std::string::npos) << log;
    EXPECT_LT(one, two);
    EXPECT_LT(two, missing);
    EXPECT_LT(missing, three);
    EXPECT_LT(three, list);
    // The unknown option is looked for on stdout, not in the log. It neither ended the program nor
    // kept the scripts around it from running.
    EXPECT_NE(program.stdoutText().find("ERROR: Unknown option --bogus (VelnFramework --help lists the usage)\n"),
              std::string::npos)
        << program.stdoutText();
}

// A tap of Escape while a frame is slow: the program is held still (the
// slowest frame there is) while the key is pressed and released, so both
// events wait for the same event poll.
TEST(CommandLine, EscapeTappedDuringASlowFrameEndsTheProgram) {
    test::PrivateDisplay display;
    if (!display.running()) GTEST_SKIP() << "no Xvfb";
    if (!haveXdotool()) GTEST_SKIP() << "needs xdotool";
    test::ScopedWorkDir dir("cmdline-escape");
    test::writeFile("config.cfg", config);
    test::writeFile("verdana.glf", fixture::solidFont());
    test::writeFile("autoexec.csf", "tercreatemap 64 16\n");
    const auto logFile = dir.path() / "log.txt";
    test::ProgramRunner program(dir.path(), {{"VELN_LOG", logFile.string()}, {"ALSOFT_DRIVERS", "null"}});
    ASSERT_FALSE(program.waitForWindow(30).empty()) << program.stdoutText();
    ASSERT_TRUE(program.waitForText(logFile, "Available Console Commands:", 30));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(program.pause());
    std::this_thread::sleep_for(100ms);
    program.xdotool("key Escape");
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(program.resume());
    // When the held program polls again, the key is already up. Quitting must come from the press
    // event itself; code that looked at the key's state after the poll would miss the tap and run
    // on until this wait gives up.
    EXPECT_EQ(program.wait(20), 0) << test::readFile(logFile);
}

// A binary file named as a script would run whatever commands its stray bytes
// spell (here spelt out in full between the random bytes): refused with one
// line before any of them runs, and the scripts after it run as ever.
TEST(CommandLine, AScriptThatIsNotTextRunsNoLine) {
    test::PrivateDisplay display;
    if (!display.running()) GTEST_SKIP() << "no Xvfb";
    if (!haveXdotool()) GTEST_SKIP() << "needs xdotool";
    test::ScopedWorkDir dir("cmdline-junk");
    test::writeFile("config.cfg", config);
    test::writeFile("verdana.glf", fixture::solidFont());
    test::writeFile("autoexec.csf", "setmovementspeed 1 mps\n");
    // The standard fixes the sequence of mt19937, so seed 29 gives the same junk on each run.
    std::mt19937 random(29);
    std::string junk;
    for (int block = 0; block < 64; ++block) {
        for (int i = 0; i < 1024; ++i) junk += static_cast<char>(random() & 0xff);
        // The leading newline ends the random bytes, so the commands stand on lines of their own
        // and would run if the file were read line by line.
        junk += "\nsavepose pose" + std::to_string(block) + "\nscreenshot shot" + std::to_string(block) +
                "\nsetmovementspeed 7 mps\n";
    }
    test::writeFile("junk.csf", junk);
    test::writeFile("after.csf", "setmovementspeed 3 mps\n");
    const auto logFile = dir.path() / "log.txt";
    test::ProgramRunner program(dir.path(), {{"VELN_LOG", logFile.string()}, {"ALSOFT_DRIVERS", "null"}},
                                {"junk.csf", "after.csf"});
    ASSERT_FALSE(program.waitForWindow(30).empty()) << program.stdoutText();
    ASSERT_TRUE(program.waitForText(logFile, "Available Console Commands:", 30));
    std::this_thread::sleep_for(300ms);
    program.xdotool("key Escape");
    EXPECT_EQ(program.wait(30), 0);
    const std::string log = test::readFile(logFile);
    const size_t refusal = log.find("ERROR: Script junk.csf is not a text file, not running it\n");
    ASSERT_NE(refusal, std::string::npos) << log;
    // A second search from just behind the first hit: the file must be refused once, not once for
    // each bad line.
    EXPECT_EQ(log.find("ERROR: Script junk.csf", refusal + 1), std::string::npos);
    EXPECT_EQ(log.find("Movement speed set to 7.00mps"), std::string::npos);
    EXPECT_LT(log.find("Movement speed set to 1.00mps"), refusal);
    EXPECT_GT(log.find("Movement speed set to 3.00mps"), refusal);
    // The first speed of 3 must also be the last speed line of the log. This catches a missing
    // after.csf too: find would give npos, which the check above lets through, while rfind would
    // still find the speed of 1.
    EXPECT_EQ(log.find("Movement speed set to 3.00mps"), log.rfind("Movement speed set to"));
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files.push_back(entry.path().filename());
    std::sort(files.begin(), files.end());
    // The files written above plus the log and the captured stdout. A savepose or screenshot from
    // the junk would add a name such as pose0.csf. The list is sorted first because directory
    // order is unspecified.
    EXPECT_EQ(files, (std::vector<std::string>{"after.csf", "autoexec.csf", "config.cfg", "junk.csf", "log.txt",
                                               "stdout.txt", "verdana.glf"}));
}
