// Broken files fed to the running program: every reader of outside input
// (heightmaps, TGA, DDS 2D and cube, scripts, config.cfg, .glf fonts, vertex
// and fragment programs) meets files cut short, headers that lie, absurd and
// zero sizes, wrong magic and junk. Each gives its "ERROR: " line, the
// program goes on, and it exits with 0. Many files share one program run;
// files read only at start-up get a run per set. Also: a Quit key pressed
// while a long build runs ends the program once the build returns, and a
// display that goes away ends it at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "base/AvailableMemory.h"
#include "support/PrivateDisplay.h"
#include "support/ProgramRunner.h"
#include "support/TestSupport.h"
#include "terrain/TerrainSizes.h"
#include "test_render_fixtures.h"

using namespace fixture;
using namespace std::chrono_literals;
using namespace std::string_literals;

namespace {

const char* const goodConfig = "[VIDEO] ScreenX 320 ScreenY 240 [TERRAIN] UseVBO 1 [MAPPING] Quit ESCAPE\n";

struct BrokenFile {
    const char* name;
    std::string bytes;
    const char* command;                // the script line that reads it ("" at start-up)
    std::vector<std::string> errors;    // lines expected in this order
    bool rebuilds = false;              // the file is read all the same (a short heightmap)
};

std::string junk(size_t size, unsigned seed) {
    std::mt19937 bytes(seed);
    std::string out;
    for (size_t i = 0; i < size; ++i) out += static_cast<char>(bytes() & 0xff);
    return out;
}

std::string flatHeightmap(int mapSize) {
    std::string samples(size_t(mapSize + 1) * (mapSize + 1) * 2, '\0');
    for (size_t i = 1; i < samples.size(); i += 2) samples[i] = 2;  // 512: height 1
    return samples;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

bool startsWith(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }

// Runs the program in `dir` until start-up has run the script, then closes
// its window; the log and the exit code.
struct ProgramRun {
    int exitCode = -1;
    std::string log;
    std::string out;
};

ProgramRun runProgram(const std::filesystem::path& dir, int seconds = 60) {
    ProgramRun run;
    const auto logFile = dir / "log.txt";
    test::ProgramRunner program(dir, {{"VELN_LOG", logFile.string()}, {"ALSOFT_DRIVERS", "null"}});
    if (program.waitForWindow(seconds).empty()) {
        run.out = program.stdoutText();
        return run;
    }
    program.waitForText(logFile, "Available Console Commands:", seconds);
    std::this_thread::sleep_for(300ms);
    program.closeWindow();
    run.exitCode = program.wait(seconds);
    run.log = test::readFile(logFile);
    run.out = program.stdoutText();
    return run;
}

// Each file's lines follow the echo of its command: the lines until the next
// echo of the script's own level hold its errors in order, and "Terrain
// created" only where the file is read all the same.
void expectEachFileReported(const std::vector<BrokenFile>& files, const std::string& log) {
    const std::vector<std::string> lines = splitLines(log);
    size_t at = 0;
    for (const BrokenFile& file : files) {
        SCOPED_TRACE(file.name);
        const std::string echo = std::string(" : ") + file.command + " ";
        while (at < lines.size() && lines[at] != echo) ++at;
        ASSERT_LT(at, lines.size()) << "no echo '" << echo << "'";
        size_t next = at + 1;
        bool script = startsWith(file.command, "script ");
        while (next < lines.size() && !(startsWith(lines[next], " : ") && !script)) ++next;
        if (script) next = lines.size();
        size_t found = at;
        for (const std::string& error : file.errors) {
            while (found < next && lines[found] != error) ++found;
            EXPECT_LT(found, next) << "missing '" << error << "'";
        }
        if (!script) {
            bool created = false;
            for (size_t i = at; i < next; ++i) created = created || lines[i] == "Terrain created";
            EXPECT_EQ(created, file.rebuilds);
        }
        at = at + 1;
    }
}

std::string endsWithShutdown(const std::string& log) {
    const std::string tail = "Shutting down...\n";
    return log.size() >= tail.size() && log.compare(log.size() - tail.size(), tail.size(), tail) == 0 ? "yes" : log;
}

bool haveXdotool() { return std::system("command -v xdotool >/dev/null 2>&1") == 0; }

}  // namespace

TEST(ProgramFiles, BrokenFilesOnTheCommandLineAreReportedAndTheProgramGoesOn) {
    test::PrivateDisplay display;
    if (!display.running()) GTEST_SKIP() << "no Xvfb";
    if (!haveXdotool()) GTEST_SKIP() << "needs xdotool";
    test::ScopedWorkDir dir("program-files");
    const std::string flat64 = flatHeightmap(64);
    const uint32_t dxt1 = fourCC("DXT1");
    const std::string tooShortLine = " is too short, missing samples set to 0!";
    const std::string mapSizeError = "ERROR: Map size must be a power of two from 2 to 32768!";
    const std::string patchSizeError = "ERROR: Patch size must be a power of two from 2 to 128 and at most the map size!";

    std::vector<BrokenFile> files = {
        // Heightmaps: the map size comes from the command, the file is raw.
        {"missing.raw", "", "terloadmap missing.raw 64 16", {"ERROR: Could not load heightmap missing.raw!"}},
        {"empty.raw", "", "terloadmap empty.raw 64 16", {"ERROR: Heightmap empty.raw" + tooShortLine}, true},
        {"cut.raw", flat64.substr(0, 1001), "terloadmap cut.raw 64 16", {"ERROR: Heightmap cut.raw" + tooShortLine},
         true},
        {"flat.raw", flat64, "terloadmap flat.raw 100 16", {mapSizeError}},
        {"flat2.raw", flat64, "terloadmap flat2.raw 99999 3", {mapSizeError}},
        {"flat3.raw", flat64, "terloadmap flat3.raw 2147483647 16", {mapSizeError}},
        {"flat4.raw", flat64, "terloadmap flat4.raw 0 0", {mapSizeError}},
        {"flat5.raw", flat64, "terloadmap flat5.raw 64 24", {patchSizeError}},
        {"flat6.raw", flat64, "terloadmap flat6.raw 64 128", {patchSizeError}},
        // Textures, as the terrain's base map.
        {"cut.tga", tga(2, 2, 24, "").substr(0, 10), "tersetbasemap cut.tga",
         {"ERROR: TGA file too short for its header", "ERROR: Loading Texture cut.tga failed"}},
        {"zero.tga", tga(0, 4, 24, std::string(48, 'x')), "tersetbasemap zero.tga",
         {"ERROR: TGA image is 0 x 4 pixels: no image", "ERROR: Loading Texture zero.tga failed"}},
        {"lying.tga", tga(256, 256, 24, std::string(10, 'x')), "tersetbasemap lying.tga",
         {"ERROR: TGA file too short for its image", "ERROR: Loading Texture lying.tga failed"}},
        {"depth.tga", tga(2, 2, 12, std::string(16, 'x')), "tersetbasemap depth.tga",
         {"ERROR: TGA depth of 12 bits per pixel not supported (8, 16, 24 or 32)",
          "ERROR: Loading Texture depth.tga failed"}},
        {"nomap.tga", tga(2, 2, 8, "abcd").replace(2, 1, 1, '\x01'), "tersetbasemap nomap.tga",
         {"ERROR: TGA image is colour-mapped but holds no colour map", "ERROR: Loading Texture nomap.tga failed"}},
        {"rle.tga", tga(2, 2, 24, std::string(12, 'x')).replace(2, 1, 1, '\x0a'), "tersetbasemap rle.tga",
         {"ERROR: TGA image is run-length encoded (RLE), which is not supported",
          "ERROR: Loading Texture rle.tga failed"}},
        {"huge.tga", tga(65535, 65535, 32, std::string(64, 'x')), "tersetbasemap huge.tga",
         {"ERROR: Loading Texture huge.tga failed"}},
        {"image.png", tga(2, 2, 24, std::string(12, 'x')), "tersetbasemap image.png",
         {"ERROR: Unknown file extension: image.png", "ERROR: Loading Texture image.png failed"}},
        {"magic.dds", "DDX " + dds(4, 4, 1, dxt1, 0, 8, dxt1Block(0)).substr(4), "tersetbasemap magic.dds",
         {"ERROR: Not a DDS file", "ERROR: Loading Texture magic.dds failed"}},
        {"header.dds", dds(4, 4, 1, dxt1, 0, 8, "").substr(0, 60), "tersetbasemap header.dds",
         {"ERROR: DDS file too short for its header", "ERROR: Loading Texture header.dds failed"}},
        {"zerowidth.dds", dds(0, 4, 1, dxt1, 0, 8, dxt1Block(0)), "tersetbasemap zerowidth.dds",
         {"ERROR: DDS image size out of range", "ERROR: Loading Texture zerowidth.dds failed"}},
        {"absurd.dds", dds(1 << 30, 1 << 30, 1, dxt1, 0, 8, dxt1Block(0)), "tersetbasemap absurd.dds",
         {"ERROR: DDS image size out of range", "ERROR: Loading Texture absurd.dds failed"}},
        {"lying.dds", dds(1024, 1024, 1, dxt1, 0, 524288, dxt1Block(0)), "tersetbasemap lying.dds",
         {"ERROR: DDS file too short for its image", "ERROR: Loading Texture lying.dds failed"}},
        {"mips.dds", dds(8, 8, 0xffffffffu, dxt1, 0, 32, std::string(32, 'x')), "tersetbasemap mips.dds",
         {"ERROR: DDS file too short for its mip levels"}},
        {"uncut.dds", dds(16, 16, 1, 0, 0, 64, std::string(100, 'x')), "tersetbasemap uncut.dds",
         {"ERROR: DDS file too short for its image", "ERROR: Loading Texture uncut.dds failed"}},
        {"cube.dds", dds(4, 4, 1, dxt1, 0xfe00, 8, repeat(dxt1Block(0), 5)), "tersetbasemap cube.dds",
         {"ERROR: DDS file too short for its image", "ERROR: Loading Texture cube.dds failed"}},
        {"cubemips.dds", dds(8, 8, 0xffffffffu, fourCC("DXT5"), 0xfe00, 64, std::string(64, 'x')),
         "tersetbasemap cubemips.dds",
         {"ERROR: DDS file too short for its image", "ERROR: Loading Texture cubemips.dds failed"}},
        {"cubeformat.dds", dds(4, 4, 1, fourCC("ATI2"), 0xfe00, 16, std::string(96, 'x')),
         "tersetbasemap cubeformat.dds", {"ERROR: Unknown format!"}},
        // Scripts.
        {"self.csf", "script self\n", "script self",
         {"ERROR: Script self.csf is already running, not running it again"}},
        // Not text: refused before its last line could run.
        {"binary.csf", junk(2000, 11) + "\nscript self\n", "script binary",
         {"ERROR: Script binary.csf is not a text file, not running it"}},
        {"long.csf", std::string(100000, 'w') + "\nterloadmap nothere.raw 64 16\n", "script long",
         {"ERROR: Could not load heightmap nothere.raw!"}},
    };
    // The largest map the fields allow needs more memory than this machine
    // has (checked here, so the case is skipped on one that has it).
    if (terrainBytesNeeded(32768, 2, 512, false, false) > availableSystemMemory())
        files.push_back({"flat7.raw", flat64, "terloadmap flat7.raw 32768 2",
                         {"ERROR: Not enough memory for map size 32768 with patch size 2!"}});

    test::writeFile("config.cfg", goodConfig);
    test::writeFile("verdana.glf", solidFont());
    test::writeFile("test.tga", tga(2, 2, 24, std::string(12, 'x')));
    std::string script = "tercreatemap 64 16\n";
    for (const BrokenFile& file : files) {
        if (std::string(file.name) != "missing.raw") test::writeFile(file.name, file.bytes);
        script += std::string(file.command) + "\n";
        // Between the files the state a file must not take away: a map.
        if (file.rebuilds) script += "tercreatemap 64 16\n";
    }
    test::writeFile("autoexec.csf", script);
    ASSERT_GE(files.size(), 28u);

    ProgramRun run = runProgram(dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.out << run.log;
    EXPECT_EQ(endsWithShutdown(run.log), "yes");
    expectEachFileReported(files, run.log);
}

TEST(ProgramFiles, BrokenStartUpFilesAreReportedAndStartUpGoesOn) {
    test::PrivateDisplay display;
    if (!display.running()) GTEST_SKIP() << "no Xvfb";
    if (!haveXdotool()) GTEST_SKIP() << "needs xdotool";
    FontGlyph noHeight{8, 0, 0, 0, 1, 1};
    FontGlyph solid{8, 16, 0.25f, 0.25f, 0.75f, 0.75f};
    const std::string notANumber = "is not a number, reading stopped there";
    const std::string unknownKind =
        "ERROR: Could not determine type of shader! First line has to start with !!ARB[v|f]p";
    struct StartUp {
        std::string config, configError, font, fontError;
        std::string terrainVsh, terrainPsh, waterPsh, waterVsh;
        std::vector<std::string> programErrors;
    } sets[] = {
        {std::string(goodConfig).insert(32, "\x01\xff\xfe junk\x7f "), notANumber,
         glf(16, 16, 32, 126, {}, "").substr(0, 20), "ERROR: Font verdana.glf not loaded: header cut short",
         junk(500, 1), "!!ARBfp1.0\nNOT AN INSTRUCTION;\nEND\n", "", "!!ARBvp1.0\n" + std::string(70000, 'x') + "\n",
         {unknownKind, "ERROR: Loading Shader:", unknownKind, "ERROR: Loading Shader:"}},
        {"\0\0\x80 [VIDEO] ScreenX 320 ScreenY 240 DepthBits \x80\x81 [MAPPING] Quit ESCAPE"s,
         notANumber, glf(16, 16, 0, 2147483647, {solid}, ""), "ERROR: Font verdana.glf not loaded: bad character range",
         "!!ARBvp1.0\nMOV result.position, vertex.nothing;\nEND\n", std::string(3, '\0'), "!!ARB", "!!ARBfp",
         {"ERROR: Loading Shader:", unknownKind, unknownKind,
          "ERROR: water.vsh holds a fragment program, a vertex program is needed"}},
        {"[VIDEO] ScreenX 320 ScreenY 240 ScreenY 99999999999999999999 [MAPPING] Quit ESCAPE", notANumber,
         glf(16, 16, 32, 34, {solid, solid}, ""), "ERROR: Font verdana.glf not loaded: glyph table cut short",
         "\n!!ARBvp1.0\nEND\n", junk(64, 2), "!!ARBfp1.0", "!!ARBvp1.0\nEND",
         {unknownKind, unknownKind, "ERROR: Loading Shader:"}},
        {"[TERRAIN] UseVBO 1 [VIDEO] ScreenX 320 ScreenY 240 Fullscreen - [MAPPING]", notANumber,
         glf(0, 16, 32, 32, {solid}, ""), "ERROR: Font verdana.glf not loaded: bad texture size", "", "", "", "",
         {unknownKind, unknownKind, unknownKind, unknownKind}},
        {std::string(goodConfig), "", glf(16, 16, 32, 32, {noHeight}, std::string(512, 'x')),
         "ERROR: Font verdana.glf not loaded: first glyph has no height", "!!ARBvp1.0\nEND\n", "!!ARBfp1.0\nEND\n",
         "!!ARBfp1.0\nEND\n", "!!ARBvp1.0\nEND\n", {}},
        {std::string(goodConfig), "", glf(64, 64, 32, 32, {solid}, std::string(100, 'x')),
         "ERROR: Font verdana.glf not loaded: glyph image cut short", "!!ARBvp1.0\nEND\n", "!!ARBfp1.0\nEND\n",
         "!!ARBfp1.0\nEND\n", "!!ARBvp1.0\nEND\n", {}},
    };
    for (const StartUp& set : sets) {
        SCOPED_TRACE(set.fontError);
        test::ScopedWorkDir dir("program-startup");
        test::writeFile("config.cfg", set.config);
        test::writeFile("verdana.glf", set.font);
        test::writeFile("terrain.vsh", set.terrainVsh);
        test::writeFile("terrain.psh", set.terrainPsh);
        test::writeFile("water.psh", set.waterPsh);
        test::writeFile("water.vsh", set.waterVsh);
        test::writeFile("autoexec.csf", "tercreatemap 64 16\n");
        ProgramRun run = runProgram(dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.out << run.log;
        if (!set.configError.empty()) {
            EXPECT_TRUE(startsWith(run.out, "ERROR: config.cfg: value ")) << run.out;
            EXPECT_NE(run.out.find(set.configError), std::string::npos) << run.out;
        }
        const std::vector<std::string> lines = splitLines(run.log);
        auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
        EXPECT_TRUE(has(set.fontError)) << run.log;
        // The program errors in load order: terrain.vsh, terrain.psh, then
        // the build's water.psh and water.vsh.
        size_t at = 0;
        for (const std::string& error : set.programErrors) {
            while (at < lines.size() && lines[at] != error) ++at;
            EXPECT_LT(at, lines.size()) << "missing '" << error << "'\n" << run.log;
            ++at;
        }
        EXPECT_TRUE(has("Terrain created")) << run.log;
        EXPECT_EQ(endsWithShutdown(run.log), "yes");
    }
}

// Names that are there but are no regular file: a FIFO (opened for reading
// it would wait for a writer for ever), a directory and a device. Every
// reader refuses them with its usual line and nothing blocks; a symbolic link
// to a regular file is read as that file.
TEST(ProgramFiles, FifosDirectoriesAndDevicesAreRefusedWithoutBlocking) {
    test::PrivateDisplay display;
    if (!display.running()) GTEST_SKIP() << "no Xvfb";
    if (!haveXdotool()) GTEST_SKIP() << "needs xdotool";
    enum Kind { Fifo, Directory, NullDevice, LinkToFile };
    struct Case {
        const char* name;
        Kind kind;
        const char* command;  // the script line that reads it ("" at start-up)
        std::string line;     // the line that tells, at start-up found anywhere
    };
    const Case cases[] = {
        // Start-up files.
        {"verdana.glf", Fifo, "", "ERROR: Font verdana.glf not loaded: not a regular file"},
        {"terrain.vsh", Fifo, "", "ERROR: Opening file terrain.vsh failed"},
        {"terrain.psh", Directory, "", "ERROR: Opening file terrain.psh failed"},
        {"water.psh", NullDevice, "", "ERROR: Opening file water.psh failed"},
        {"water.vsh", Fifo, "", "ERROR: Opening file water.vsh failed"},
        {"test.tga", Fifo, "", "ERROR: Opening file test.tga failed"},
        {"sky.dds", Directory, "", "ERROR: Opening file sky.dds failed"},
        // Files named by commands.
        {"fifo.raw", Fifo, "terloadmap fifo.raw 64 16", "ERROR: Could not load heightmap fifo.raw!"},
        {"dir.raw", Directory, "terloadmap dir.raw 64 16", "ERROR: Could not load heightmap dir.raw!"},
        {"zero.raw", NullDevice, "terloadmap zero.raw 64 16", "ERROR: Could not load heightmap zero.raw!"},
        {"fifo.tga", Fifo, "tersetbasemap fifo.tga", "ERROR: Opening file fifo.tga failed"},
        {"dir.dds", Directory, "tersetbasemap dir.dds", "ERROR: Opening file dir.dds failed"},
        {"fifo.csf", Fifo, "script fifo", "Scriptfile fifo.csf not found!"},
        {"dir.csf", Directory, "script dir", "Scriptfile dir.csf not found!"},
        {"link.tga", LinkToFile, "tersetbasemap link.tga", ""},
    };
    test::ScopedWorkDir dir("program-fifos");
    test::writeFile("config.cfg", goodConfig);
    test::writeFile("good.tga", tga(2, 2, 24, std::string(12, 'x')));
    std::string script = "tercreatemap 64 16\n";
    for (const Case& c : cases) {
        switch (c.kind) {
            case Fifo: ASSERT_EQ(mkfifo(c.name, 0644), 0) << c.name; break;
            case Directory: std::filesystem::create_directory(c.name); break;
            case NullDevice: std::filesystem::create_symlink("/dev/null", c.name); break;
            case LinkToFile: std::filesystem::create_symlink("good.tga", c.name); break;
        }
        if (*c.command) script += std::string(c.command) + "\n";
    }
    test::writeFile("autoexec.csf", script);

    ProgramRun run = runProgram(dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.out << run.log;
    const std::vector<std::string> lines = splitLines(run.log);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto at = lines.begin();
        if (*c.command) {
            at = std::find(lines.begin(), lines.end(), std::string(" : ") + c.command + " ");
            ASSERT_NE(at, lines.end()) << run.log;
            ++at;
        }
        if (c.line.empty()) {
            // Read as the file it points to: nothing but the echo's blank line.
            ASSERT_NE(at, lines.end());
            EXPECT_EQ(*at, "") << run.log;
        } else {
            EXPECT_NE(std::find(at, lines.end(), c.line), lines.end()) << run.log;
        }
    }
    EXPECT_EQ(endsWithShutdown(run.log), "yes");

    // A config.cfg that is a FIFO ends start-up at once, as a missing one does.
    test::ScopedWorkDir configDir("program-fifo-config");
    ASSERT_EQ(mkfifo("config.cfg", 0644), 0);
    test::ProgramRunner program(configDir.path(), {{"ALSOFT_DRIVERS", "null"}});
    EXPECT_EQ(program.wait(60), 0);
    EXPECT_NE(program.stdoutText().find("Could not read configuration file, run config.exe!"), std::string::npos)
        << program.stdoutText();
}

TEST(ProgramFiles, QuitPressedDuringALongBuildEndsTheProgramWhenTheBuildReturns) {
    test::PrivateDisplay display;
    if (!display.running()) GTEST_SKIP() << "no Xvfb";
    if (!haveXdotool()) GTEST_SKIP() << "needs xdotool";
    test::ScopedWorkDir dir("program-quit");
    test::writeFile("config.cfg", goodConfig);
    test::writeFile("verdana.glf", solidFont());
    // The script's second build must not run once Quit has been pressed.
    test::writeFile("autoexec.csf", "tercreatemap 4096 16\ntercreatemap 64 16\n");
    const auto logFile = dir.path() / "log.txt";
    test::ProgramRunner program(dir.path(), {{"VELN_LOG", logFile.string()}, {"ALSOFT_DRIVERS", "null"}});
    ASSERT_FALSE(program.waitForWindow(30).empty()) << program.stdoutText();
    // The first step line shows the build is long and the window is being
    // served between its steps.
    ASSERT_TRUE(program.waitForText(logFile, "Building terrain: heights done", 120)) << test::readFile(logFile);
    // Pressed and released while the build runs: outside a build a press
    // and release that arrive together never reach the input pass.
    program.xdotool("keydown Escape");
    std::this_thread::sleep_for(100ms);
    program.xdotool("keyup Escape");
    EXPECT_EQ(program.wait(120), 0);
    const std::string log = test::readFile(logFile);
    EXPECT_NE(log.find("Building terrain: index lists done (6/6"), std::string::npos) << log;
    EXPECT_NE(log.find("Terrain created\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("tercreatemap 64"), std::string::npos) << log;
    EXPECT_NE(log.find("Script autoexec.csf stopped before its end\n"), std::string::npos) << log;
    EXPECT_EQ(endsWithShutdown(log), "yes");
}

// A display that goes away under the running program (the X server ended):
// the program says so and ends with code 1, without running the static
// destructors that would release textures and programs mid-frame.
TEST(ProgramFiles, LosingTheDisplayEndsTheProgramAtOnceAndSaysWhy) {
    auto display = std::make_unique<test::PrivateDisplay>();
    if (!display->running()) GTEST_SKIP() << "no Xvfb";
    test::ScopedWorkDir dir("program-display-lost");
    test::writeFile("config.cfg", goodConfig);
    test::writeFile("verdana.glf", solidFont());
    // Registered textures: what the destructors would have released.
    test::writeFile("test.tga", tga(2, 2, 24, std::string(12, 'x')));
    test::writeFile("autoexec.csf", "tercreatemap 64 16\n");
    const auto logFile = dir.path() / "log.txt";
    test::ProgramRunner program(dir.path(), {{"VELN_LOG", logFile.string()}, {"ALSOFT_DRIVERS", "null"}});
    ASSERT_FALSE(program.waitForWindow().empty()) << program.stdoutText();
    ASSERT_TRUE(program.waitForText(logFile, "Available Console Commands:")) << test::readFile(logFile);
    display.reset();
    EXPECT_EQ(program.wait(), 1);
    const std::string out = program.stdoutText();
    EXPECT_NE(out.find("ERROR: Lost the connection to the X display, exiting!\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
}
