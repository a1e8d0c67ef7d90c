// File names typed at the console or read from a script arrive in lower case;
// a file whose name has capitals is found by a lookup that ignores case when
// the name does not exist as typed. The lookup itself, then the commands that
// open files through it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "base/FileLookup.h"
#include "console/Console.h"
#include "render/MaterialManager.h"
#include "support/TestSupport.h"
#include "terrain/Terrain.h"
#include "test_render_fixtures.h"

namespace {

using Lines = std::vector<std::string>;

Lines run(const std::string& line) { return test::runLine(line); }

bool has(const Lines& lines, const std::string& line) { return test::hasLine(lines, line); }

// A map of N cells a side has N + 1 samples a side, each two bytes with the low byte first. For 16
// that is 17 x 17 x 2 = 578 bytes; setting just the odd bytes to 2 makes each sample 0x0200.
std::string flatHeightmap(int mapSize) {
    std::string samples(size_t(mapSize + 1) * (mapSize + 1) * 2, '\0');
    for (size_t i = 1; i < samples.size(); i += 2) samples[i] = 2;  // 512: height 1
    return samples;
}

}  // namespace

TEST(FileLookup, FindsTheOneFileThatMatchesIgnoringCase) {
    test::ScopedWorkDir dir("lookup");
    std::filesystem::create_directory("Maps");
    test::writeFile("N44W072-512.raw", "x");
    test::writeFile("exact.raw", "x");
    test::writeFile("Exact.RAW", "x");
    test::writeFile("twice.csf", "x");
    test::writeFile("Twice.csf", "x");
    test::writeFile("TWICE.CSF", "x");
    test::writeFile("Maps/Alps.raw", "x");
    struct Case {
        const char* typed;
        FileLookup result;
        const char* path;
    } cases[] = {
        {"n44w072-512.raw", FileLookup::Matched, "N44W072-512.raw"},
        {"N44W072-512.RAW", FileLookup::Matched, "N44W072-512.raw"},
        {"exact.raw", FileLookup::AsTyped, "exact.raw"},  // exists as typed: no lookup
        {"exact.Raw", FileLookup::Ambiguous, "exact.Raw"},
        {"twice.csf", FileLookup::AsTyped, "twice.csf"},
        {"twice.cSf", FileLookup::Ambiguous, "twice.cSf"},
        {"Maps/alps.raw", FileLookup::Matched, "Maps/Alps.raw"},
        // The directory is taken as typed.
        {"maps/alps.raw", FileLookup::Missing, "maps/alps.raw"},
        {"n44w072-512.ra", FileLookup::Missing, "n44w072-512.ra"},
        {"nothing.raw", FileLookup::Missing, "nothing.raw"},
        {"Maps/", FileLookup::AsTyped, "Maps/"},
        {"", FileLookup::AsTyped, ""},
    };
    for (const Case& c : cases) {
        FoundFile found = findFileIgnoringCase(c.typed);
        EXPECT_EQ(found.result, c.result) << c.typed;
        // The path is checked for each outcome: a match returns the spelling on disk, while a
        // missing or ambiguous name comes back as typed, so that messages can quote it.
        EXPECT_EQ(found.path, c.path) << c.typed;
    }
    // An absolute directory works the same.
    const std::string absolute = (dir.path() / "n44w072-512.raw").string();
    EXPECT_EQ(findFileIgnoringCase(absolute).path, (dir.path() / "N44W072-512.raw").string());
}

TEST(FileLookup, ScriptsWithCapitalsRunAndAmbiguousNamesAreRefused) {
    test::ScopedWorkDir dir("lookup-script");
    test::writeFile("Flight.csf", "setmovementspeed 7 mps\n");
    Lines lines = run("script flight");
    // The speed line proves that the script ran, not just that it was found: 7 m/s x 3.6 = 25.20
    // km/h.
    EXPECT_TRUE(has(lines, "Movement speed set to 7.00mps = 25.20kmh = 15.66mph")) << lines.size();
    EXPECT_FLOAT_EQ(AppState.moveSpeed, 7);

    // Typed as in the file, the script names a file with capitals too.
    test::writeFile("Start.csf", "script flight\n");
    test::markLog();
    // Called directly, without the console's lower-casing, so START.csf itself has to match
    // Start.csf. The nested "script flight" then goes through a second lookup.
    Console::RunScript("START.csf");
    lines = test::linesSinceMark();
    EXPECT_TRUE(has(lines, "Movement speed set to 7.00mps = 25.20kmh = 15.66mph"));

    // Flight.csf and FLIGHT.csf now both match flight.csf and neither is spelled that way. The new
    // script would set 9, so a speed still at 7 below shows that neither one was run.
    test::writeFile("FLIGHT.csf", "setmovementspeed 9 mps\n");
    lines = run("script flight");
    EXPECT_TRUE(has(lines, "ERROR: File name flight.csf is ambiguous: more than one file matches it when case "
                           "is ignored"));
    EXPECT_FALSE(has(lines, "Scriptfile flight.csf not found!"));
    EXPECT_FLOAT_EQ(AppState.moveSpeed, 7);
    EXPECT_EQ(run("script other"), (Lines{" : script other ", "Scriptfile other.csf not found!", ""}));
    test::markLog();
    Console::RunScript("");
    EXPECT_EQ(test::linesSinceMark(), (Lines{"Scriptfile  not found!"}));
    // AppState outlives the test, so the speed of 7 must not carry over into later ones.
    run("setmovementspeed 100 mps");
}

TEST(FileLookup, MapsAndBaseMapsWithCapitalsLoadKeepingTheTypedNameInMessages) {
    VELN_REQUIRE_GL();
    test::ScopedWorkDir dir("lookup-map");
    MaterialManager::Init();
    // Dropped first, so that the terrain found after the command can only come from this load.
    AppState.terrain.reset();
    test::writeFile("N44W072-16.raw", flatHeightmap(16));
    Lines lines = run("terloadmap N44W072-16.raw 16 4");
    EXPECT_TRUE(has(lines, "Loading Terrain n44w072-16.raw...")) << lines.size();
    EXPECT_TRUE(has(lines, "Terrain created"));
    ASSERT_NE(AppState.terrain, nullptr);
    ASSERT_TRUE(AppState.terrain->HasMap());
    EXPECT_FLOAT_EQ(AppState.terrain->HeightAt(0, 0, 0), 1.0f);

    // Through a script, as autoexec.csf loads it.
    test::writeFile("Start.csf", "terloadmap N44W072-16.raw 16 8\n");
    test::markLog();
    Console::RunScript("Start.csf");
    lines = test::linesSinceMark();
    EXPECT_TRUE(has(lines, "Loading Terrain n44w072-16.raw..."));
    // The first load used patches of 4, so a size of 8 shows that the script really loaded the map
    // again.
    EXPECT_EQ(AppState.terrain->PatchSize(), 8);

    test::writeFile("Base.TGA", fixture::tga(2, 2, 24, std::string(12, '\x7f')));
    lines = run("tersetbasemap base.tga");
    // rfind from position 0 tests the start of the line alone, so the word ERROR further along
    // would not count.
    for (const std::string& line : lines) EXPECT_NE(line.rfind("ERROR", 0), 0u) << line;
    EXPECT_NE(AppState.terrain->BaseTexture(), 0u);

    // A second spelling of the same name; the lower-cased n44w072-16.raw now fits two files and
    // the load must be refused.
    test::writeFile("n44w072-16.RAW", flatHeightmap(16));
    lines = run("terloadmap N44W072-16.Raw 16 4");
    EXPECT_TRUE(has(lines, "ERROR: File name n44w072-16.raw is ambiguous: more than one file matches it when "
                           "case is ignored"));
    EXPECT_FALSE(has(lines, "Terrain created"));
    EXPECT_EQ(AppState.terrain->PatchSize(), 8);  // the map stays
    // Element 0 is the echo of the command, so the message is element 1.
    EXPECT_EQ(run("terloadmap gone.raw 16 4")[1], "ERROR: Could not load heightmap gone.raw!");
    AppState.terrain.reset();
}
