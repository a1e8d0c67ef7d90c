// run.sh with an elevation file, the whole way: the real script, importer
// and viewer (under the script's own private Xvfb), in a copy of the
// project's scripts and data so that the run directory is the test's own.
// What it must never do is replace a file of the user's in build/run, and
// any name (not ASCII, with a tab, starting with "-") must reach the viewer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/ProgramRunner.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct ScriptRun {
    int code = -1;  // the exit code, -1 when it did not exit in time
    std::string output;  // standard output and error together
};

// A project tree of run.sh, scripts/ and data/ under `root`; run.sh then uses
// the programs of this build instead of building its own.
void copyProject(const fs::path& root) {
    fs::create_directories(root);
    fs::copy_file(test::sourceDir() / "run.sh", root / "run.sh");
    fs::copy(test::sourceDir() / "scripts", root / "scripts", fs::copy_options::recursive);
    fs::copy(test::sourceDir() / "data", root / "data", fs::copy_options::recursive);
}

// Runs `bash ROOT/run.sh ARGS` from the folder `from`, without a display (so
// it captures one picture under its own Xvfb and quits), in a UTF-8 locale.
ScriptRun runScript(const fs::path& root, const fs::path& from, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"bash", (root / "run.sh").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argp;
    for (auto& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    std::vector<std::string> env;
    auto replaced = [](const std::string& entry) {
        for (const char* name : {"DISPLAY=", "LC_ALL=", "VELN_LOG="})
            if (entry.rfind(name, 0) == 0) return true;
        return false;
    };
    for (char** e = environ; *e; ++e)
        if (!replaced(*e)) env.push_back(*e);
    env.insert(env.end(), {"VELN_PREBUILT_DIR=" + test::binaryDir().string(), "VELN_RUN_SECONDS=0",
                           "LC_ALL=C.UTF-8", "ALSOFT_DRIVERS=null"});
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const fs::path outFile = root / "run-output.txt";

    pid_t pid = fork();
    if (pid == 0) {
        // A group of its own, so that a run that hangs goes with its Xvfb.
        setpgid(0, 0);
        int fd = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        if (chdir(from.c_str()) != 0) _exit(126);
        execve("/bin/bash", argp.data(), envp.data());
        _exit(127);
    }
    ScriptRun run;
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            run.output = test::readFile(outFile);
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output = test::readFile(outFile);
    return run;
}

// The files of the run directory that `names` names, each as its size and a
// hash of its bytes (short enough to show when they differ).
std::map<std::string, std::string> contentsOf(const fs::path& dir, const std::vector<std::string>& names) {
    std::map<std::string, std::string> files;
    for (const std::string& name : names) {
        if (!fs::exists(dir / name)) {
            files[name] = "<none>";
            continue;
        }
        const std::string bytes = test::readFile(dir / name);
        files[name] = std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>{}(bytes));
    }
    return files;
}

std::vector<std::string> mapFiles(const std::string& stem) {
    return {stem + ".raw", stem + ".vrt", stem + ".csf", stem + ".tga"};
}

// A small georeferenced GeoTIFF made with GDAL's own tool.
void writeTif(const fs::path& path) {
    const std::string command = "gdal_create -q -of GTiff -outsize 65 65 -bands 1 -ot Float32 -burn 300 "
                                "-a_srs EPSG:32632 -a_ullr 500000 5000650 500650 5000000 '" +
                                path.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

bool canCapture() {
    return test::haveCommand("Xvfb") && test::haveCommand("xdotool") && test::haveCommand("import") &&
           test::haveCommand("gdal_create");
}

}  // namespace

// Files the user made in build/run under the names an import would write
// are never replaced: found by the importer's own names (not a copy of its
// rules in the shell, which named "Bär" differently), whatever the list of
// run.sh's files says, and a list that does not read as one stops the run.
TEST(RunScript, NeverReplacesTheUsersFilesInTheRunDirectory) {
    if (!canCapture()) GTEST_SKIP() << "needs Xvfb, xdotool, ImageMagick's import and gdal_create";
    test::ScopedWorkDir dir("run-script");
    const fs::path root = dir.path() / "project", rundir = root / "build" / "run";
    copyProject(root);
    fs::create_directories(rundir);
    const fs::path inputs = dir.path() / "inputs";
    fs::create_directories(inputs);
    for (const char* name : {"B\xc3\xa4r.tif", "precious.tif", "a\tprecious-64\tz.tif"}) writeTif(inputs / name);

    // Made by hand in build/run: veln-import B\xc3\xa4r.tif --colors ramp.txt
    test::writeFile(inputs / "ramp.txt", "0 0 0 255\n1000 255 0 0\n");
    {
        const std::string importer = (test::binaryDir() / "tools/import/veln-import").string();
        const std::string command = "cd '" + rundir.string() + "' && '" + importer + "' '" +
                                    (inputs / "B\xc3\xa4r.tif").string() + "' --colors '" +
                                    (inputs / "ramp.txt").string() + "' --no-progress >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    const auto handMade = contentsOf(rundir, mapFiles("b--r-64"));
    ASSERT_NE(handMade.at("b--r-64.raw"), "<none>") << "the hand-made import wrote no b--r-64.raw";
    ScriptRun bar = runScript(root, inputs, {"B\xc3\xa4r.tif"});
    EXPECT_EQ(bar.code, 1) << bar.output;
    EXPECT_TRUE(contains(bar.output, "b--r-64.raw is in the way and was not made by run.sh")) << bar.output;
    EXPECT_EQ(contentsOf(rundir, mapFiles("b--r-64")), handMade);

    // A name with tabs is imported as any other ...
    ScriptRun tabs = runScript(root, inputs, {"a\tprecious-64\tz.tif"});
    ASSERT_EQ(tabs.code, 0) << tabs.output;
    EXPECT_TRUE(fs::exists(rundir / "a-precious-64-z-64.raw"));
    // ... and counts no other file as run.sh's: the user's precious-64.* stay.
    for (const std::string& name : mapFiles("precious-64")) test::writeFile(rundir / name, "the user's " + name);
    const auto precious = contentsOf(rundir, mapFiles("precious-64"));
    ScriptRun again = runScript(root, inputs, {"precious.tif"});
    EXPECT_EQ(again.code, 1) << again.output;
    EXPECT_TRUE(contains(again.output, "precious-64.raw is in the way and was not made by run.sh")) << again.output;
    EXPECT_EQ(contentsOf(rundir, mapFiles("precious-64")), precious);

    // A list in another form (an older run.sh's tab-separated lines, which
    // named precious-64 as run.sh's) is not trusted: the run stops, nothing
    // is replaced.
    test::writeFile(rundir / ".imports", (inputs / "precious.tif").string() + "\tprecious-64\n");
    ScriptRun old = runScript(root, inputs, {"precious.tif"});
    EXPECT_EQ(old.code, 1) << old.output;
    EXPECT_TRUE(contains(old.output, ".imports is not a list of files this script made")) << old.output;
    EXPECT_EQ(contentsOf(rundir, mapFiles("precious-64")), precious);
}

// A name that starts with "-", given as ./-x.tif or as -x.tif, is imported
// and its start script runs in the viewer (log line of the map it loads);
// the second run replaces what the first made. A heightmap of ours without
// its VRT is copied in under a typeable name and loads too.
TEST(RunScript, NamesThatLookLikeOptionsAndHeightmapsOfOursReachTheViewer) {
    if (!canCapture()) GTEST_SKIP() << "needs Xvfb, xdotool, ImageMagick's import and gdal_create";
    test::ScopedWorkDir dir("run-script");
    const fs::path root = dir.path() / "project", rundir = root / "build" / "run";
    copyProject(root);
    const fs::path inputs = dir.path() / "inputs";
    fs::create_directories(inputs / "maps");
    writeTif(inputs / "-x.tif");
    std::string flat(size_t(65) * 65 * 2, '\0');
    for (size_t i = 1; i < flat.size(); i += 2) flat[i] = 20;
    test::writeFile(inputs / "maps" / "Hand Map.raw", flat);

    struct {
        std::vector<std::string> args;
        std::string loaded;
    } cases[] = {
        {{"./-x.tif"}, "Loading Terrain -x-64.raw...\n"},
        {{"-x.tif"}, "Loading Terrain -x-64.raw...\n"},
        {{"maps/Hand Map.raw"}, "Loading Terrain hand-map.raw...\n"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        ScriptRun run = runScript(root, inputs, c.args);
        EXPECT_EQ(run.code, 0) << run.output;
        EXPECT_FALSE(contains(run.output, "invalid option")) << run.output;
        const std::string log = fs::exists(rundir / "viewer.log") ? test::readFile(rundir / "viewer.log") : "";
        const std::string out = fs::exists(rundir / "stdout.log") ? test::readFile(rundir / "stdout.log") : "";
        EXPECT_TRUE(contains(log, c.loaded)) << log;
        EXPECT_FALSE(contains(out, "Unknown option")) << out;
        fs::remove(rundir / "viewer.log");
        fs::remove(rundir / "stdout.log");
    }
    EXPECT_EQ(test::readFile(rundir / "hand-map.raw"), flat);
}

// --track: the importer's start script loads the file after the map, in
// the viewer run.sh starts on it, from a name relative to the caller.
TEST(RunScript, TrackGivenWithTheElevationFileIsLoadedOntoItsMap) {
    if (!canCapture()) GTEST_SKIP() << "needs Xvfb, xdotool, ImageMagick's import and gdal_create";
    test::ScopedWorkDir dir("run-track");
    const fs::path root = dir.path() / "project", rundir = root / "build" / "run";
    copyProject(root);
    const fs::path inputs = dir.path() / "inputs";
    fs::create_directories(inputs / "walks");
    writeTif(inputs / "hill.tif");
    // In the raster's own coordinates, across its middle.
    test::writeFile(inputs / "walks" / "walk.geojson",
                    "{\"type\":\"FeatureCollection\",\"crs\":{\"type\":\"name\",\"properties\":{\"name\":"
                    "\"EPSG:32632\"}},\"features\":[{\"type\":\"Feature\",\"properties\":{\"name\":\"Middle\"},"
                    "\"geometry\":{\"type\":\"LineString\",\"coordinates\":[[500100,5000300],[500500,5000350]]}}]}");
    ScriptRun run = runScript(root, inputs, {"hill.tif", "--track", "walks/walk.geojson"});
    EXPECT_EQ(run.code, 0) << run.output;
    const std::string script = test::readFile(rundir / "hill-64.csf");
    EXPECT_TRUE(contains(script, "terloadtrack ")) << script;
    const std::string log = fs::exists(rundir / "viewer.log") ? test::readFile(rundir / "viewer.log") : "";
    EXPECT_TRUE(contains(log, "Track Middle: 0.40 km")) << log;
    EXPECT_TRUE(contains(log, "0 of 2 points outside the map")) << log;
    EXPECT_TRUE(contains(log, "Loaded 1 track and 0 places from ")) << log;

    // A track file that is not there stops the import with its name.
    run = runScript(root, inputs, {"hill.tif", "--track", "walks/none.gpx"});
    EXPECT_NE(run.code, 0);
    EXPECT_TRUE(contains(run.output, "--track")) << run.output;
    EXPECT_TRUE(contains(run.output, "none.gpx: cannot open: no such file")) << run.output;
}
