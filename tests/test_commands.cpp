// The console command set, typed key by key as a person types at the open
// console (with completion on) and run from script files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "console/Console.h"
#include "render/GL.h"
#include "render/Profiler.h"
#include "support/TestSupport.h"
#include "terrain/Terrain.h"

namespace {

using Lines = std::vector<std::string>;

// Sends the keys of a line as the window layer delivers them: letters as
// their upper-case codes, everything else as its character code, then Enter.
void typeLine(const std::string& line) {
    // The cast matters: toupper is undefined for a negative value, which a plain char above 127
    // can be. Case is lost on the way, so the console has to produce the lower-case echo itself.
    for (char c : line) Console::KeyPressed(std::toupper(static_cast<unsigned char>(c)));
    Console::KeyPressed(294);
}

// Types a line and returns what the console printed for it, the echo
// included.
Lines run(const std::string& line) {
    // The mark is set before the first key, so the echo becomes the first line of the result. The
    // tests rely on this: index 0 or front() is the echo, index 1 the command's own first line.
    test::markLog();
    typeLine(line);
    return test::linesSinceMark();
}

void resetCamera(Camera& camera) {
    // The camera belongs to AppState and outlives a test. Starting from the identity makes the
    // directions expected after camrotate independent of what ran before.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::copy(identity, identity + 16, camera.matrix);
}

}  // namespace

TEST(Commands, ListCommandsInNameOrderWithTheirParameters) {
    // The full output, compared exactly: a command that is added, renamed or given another
    // parameter must be changed here too, at its place in name order. The echo ends in a space
    // because completion opens the parameter list even of a command without parameters.
    const Lines expected = {
        " : listcommands ",
        "",
        "Available Console Commands:",
        "autotype",
        "camgoto <fLat> <fLon>",
        "campos",
        "camrotate <fDegree> <fAxisX> <fAxisY> <fAxisZ>",
        "camsetangles <fYaw> <fPitch>",
        "camsetfov <fFoV>",
        "camsetposition <fX> <fY> <fZ>",
        "camsetviewdistance <fNear> <fFar>",
        "drawboundingboxes",
        "drawcompass",
        "drawfps",
        "drawlegend",
        "drawposition",
        "drawprofile",
        "drawquadtree",
        "drawscale",
        "externalcam",
        "flightclear",
        "flightfilm <sFilename> <iWidth> <iHeight> <iFramesPerSecond>",
        "flightfollow <fHeightMetres> <fSpeedMetresPerSecond>",
        "flightkey <fSeconds>",
        "flightplay",
        "flightsave <sName>",
        "listcommands",
        "measure <fLat1> <fLon1> <fLat2> <fLon2>",
        "profile <sTrackName>",
        "profiler",
        "profilesave <sFilename>",
        "quit",
        "savepose <sName>",
        "screenshot <sName>",
        "script <sScript>",
        "setfogdensity <fDensity>",
        "setmarker <bOn>",
        "setmovementspeed <fSpeed> <sUnit>",
        "tercleartracks",
        "tercreatemap <iMapSize> <iPatchSize>",
        "terdrawwater",
        "terloadmap <sFilename> <iMapSize> <iPatchSize>",
        "terloadtrack <sFilename>",
        "terloddistance",
        "tersetbasemap <sFilename>",
        "tersetdetail <fStrength>",
        "tersetexaggeration <fExaggeration>",
        "tersetlod <iLoD>",
        "tersetlodstep <fLodStep>",
        "tersetmorph <bOn>",
        "tersetpixelerror <fPixels>",
        "tersetthreshold <fLodThreshold>",
        "tersettrackstyle <fWidth> <sColour>",
        "tersetverticalscale <fScale>",
        "tersetwater <bOn>",
        "teruselod",
        "walk <bOn>",
        "wireframe",
        "",
        "",
    };
    EXPECT_EQ(run("listcommands"), expected);
}

TEST(Commands, SwitchesReportTheirLabelAndFlipTheirFlag) {
    struct Case {
        const char* typed;
        const char* label;
        // Points at the live flag, so the test compares the real state with the printed text.
        bool* flag;
    };
    const Case cases[] = {
        {"wireframe", "Wireframe", &AppState.terrainSettings.wireframe},
        {"externalcam", "External Camera", &AppState.externalCam},
        {"profiler", "Profiler", &Profiler::enabled},
        {"drawquadtree", "Quadtree drawing", &AppState.terrainSettings.drawQuadTree},
        {"drawboundingboxes", "AABB drawing", &AppState.terrainSettings.drawBoundingBoxes},
        {"drawfps", "Fps", &AppState.drawFps},
        {"autotype", "Autotype", &Console::state().autotype},
    };
    for (const Case& c : cases) {
        // Two rounds show both directions and leave the flag as it was found. The profiler, on at
        // start-up, prints "disabled" in round 0 and "enabled" in round 1.
        for (int round = 0; round < 2; round++) {
            // Has to be read before the line is typed: the expected text and the expected flag are
            // both the opposite of this value.
            bool before = *c.flag;
            // With completion on, the name opens its (empty) parameter list
            // and the echo ends in a space; "autotype" turns completion off
            // for its own second round.
            bool completing = Console::state().autotype;
            Lines lines = run(c.typed);
            std::string state = before ? " disabled" : " enabled";
            EXPECT_EQ(lines,
                      (Lines{std::string(" : ") + c.typed + (completing ? " " : ""), c.label + state, ""}))
                << c.typed << " round " << round;
            EXPECT_EQ(*c.flag, !before) << c.typed;
        }
    }
    // The start-up values the first toggles report.
    EXPECT_TRUE(Profiler::enabled);
    // Holds because the two rounds cancel out; an odd number of toggles would leave wireframe on
    // for the tests after this one.
    EXPECT_FALSE(AppState.terrainSettings.wireframe);
}

TEST(Commands, FirstProfilerTogglePrintsDisabled) {
    // The texts below assume that the profiler is on, so a test that left it off would be caught
    // here and not as a confusing wrong label. The second toggle turns it on again.
    ASSERT_TRUE(Profiler::enabled);
    EXPECT_EQ(run("profiler")[1], "Profiler disabled");
    EXPECT_EQ(run("profiler")[1], "Profiler enabled");
}

TEST(Commands, MovementSpeedWithUnits) {
    EXPECT_EQ(
        run("setmovementspeed 36 kmh"),
        (Lines{" : setmovementspeed 36 kmh ", "Movement speed set to 10.00mps = 36.00kmh = 22.37mph", ""}));
    // Not quite 10: the value is 36 times 0.277777, a rounded 1/3.6. The printed text rounds it to
    // 10.00, but EXPECT_FLOAT_EQ allows 4 units in the last place and would tell it from 10.
    EXPECT_FLOAT_EQ(AppState.moveSpeed, 9.999972f);
    // An unknown unit does not stop the command: the number is taken as metres per second, so 10
    // stays 10.
    EXPECT_EQ(run("setmovementspeed 10 knots"),
              (Lines{" : setmovementspeed 10 knots ",
                     "Unknown unit, defaulting to mps (use 'kmh', 'mph' or 'mps')!",
                     "Movement speed set to 10.00mps = 36.00kmh = 22.37mph", ""}));
    EXPECT_FLOAT_EQ(AppState.moveSpeed, 10);
    // One parameter short: nothing changes.
    EXPECT_EQ(run("setmovementspeed 50"), (Lines{" : setmovementspeed 50 ", "Incomplete parameters", ""}));
    EXPECT_FLOAT_EQ(AppState.moveSpeed, 10);
    // 100 mps is the speed the tests of this file go back to, since AppState.moveSpeed carries
    // over from one test to the next.
    run("setmovementspeed 100 mps");
}

// The terrain commands share the prefix "ter" and "terset", so with
// completion on a person types only the letters that choose a branch.
// Without a map (no terrain yet, or one whose map failed to load) each says
// so in one line: the settings the terrain keeps from map to map are kept
// and hold on the next map; the vertical scale, the base map and the
// detail strength, which belong to one map, are refused.
TEST(Commands, TerrainCommandsWithoutAMapSaySo) {
    VELN_REQUIRE_GL();
    test::ScopedWorkDir dir("commands-nomap");
    // The terrain's programs, so that making the terrain prints no line.
    for (const char* program : {"terrain.vsh", "terrain.psh", "water.vsh", "water.psh"})
        std::filesystem::copy_file(test::sourceDir() / "data" / program, program);
    const std::string kept = "No map is loaded: the setting is kept for the next map";
    auto refused = [](const char* name) {
        return "ERROR: No map is loaded, " + std::string(name) + " not run: load one with terloadmap or tercreatemap";
    };
    struct Case {
        // The keys as typed; the echo in the other field shows what completion made of them. "tsl
        // 3" becomes "tersetlod 3", while "tsls" goes on to tersetlodstep.
        const char* keys;
        Lines lines;
    };
    // The rows build on each other, and the checks after the loop read their sum. Water goes off
    // with "td" and on again with "tsw1"; the exaggeration is set to 2, and the refused 50 must
    // leave it there. That refusal comes after the line about the next map, not instead of it.
    const Case cases[] = {
        {"td", {" : terdrawwater ", kept, "Water disabled", ""}},
        {"tu", {" : teruselod ", kept, "Dynamic LoD selection disabled", ""}},
        {"tld", {" : terloddistance ", kept, "Distance based LoD selection enabled", ""}},
        {"tsl 3", {" : tersetlod 3 ", kept, "LoD set to 3", ""}},
        {"tsls 12.5", {" : tersetlodstep 12.5 ", kept, ""}},
        {"tsth 0.5", {" : tersetthreshold 0.5 ", kept, ""}},
        {"tsp 2", {" : tersetpixelerror 2 ", kept, "Pixel error bound set to 2.00 pixels", ""}},
        {"tsee 2", {" : tersetexaggeration 2 ", kept, "Exaggeration set to 2", ""}},
        {"tsee 50", {" : tersetexaggeration 50 ", kept, "ERROR: Exaggeration must be from 0.1 to 10!", ""}},
        {"tsm1", {" : tersetmorph 1 ", kept, "Level morphing enabled", ""}},
        {"tsw1", {" : tersetwater 1 ", kept, "Water enabled", ""}},
        {"tsv 2", {" : tersetverticalscale 2 ", refused("tersetverticalscale"), ""}},
        {"tsb grass.dds", {" : tersetbasemap grass.dds ", refused("tersetbasemap"), ""}},
        {"tsd 0.5", {" : tersetdetail 0.5 ", refused("tersetdetail"), ""}},
    };
    // Two ways to be without a map: no terrain object, or one whose load failed. The answers must
    // be the same in both.
    for (const bool failedMap : {false, true}) {
        SCOPED_TRACE(failedMap ? "after a failed load" : "no terrain yet");
        AppState.terrain.reset();
        if (failedMap) {
            run("tlam missing.raw 64 16");
            // A failed load still leaves the terrain object, only without a map. If it did not,
            // this pass would merely repeat the first one.
            ASSERT_NE(AppState.terrain, nullptr);
            ASSERT_FALSE(AppState.terrain->HasMap());
        }
        for (const Case& c : cases) EXPECT_EQ(run(c.keys), c.lines) << c.keys;
        // In the first pass no map command has run yet, so a settings command must have made the
        // terrain to keep its value in.
        ASSERT_NE(AppState.terrain, nullptr);
        const Terrain* made = AppState.terrain.get();
        // The next map is built on the same terrain and keeps what was set.
        run("tcr 64 16");
        // Same address: had tercreatemap replaced the object, the settings kept on the old one
        // would be lost.
        ASSERT_EQ(AppState.terrain.get(), made);
        const Terrain& t = *AppState.terrain;
        ASSERT_TRUE(t.HasMap());
        EXPECT_TRUE(t.DrawsWater());
        EXPECT_FALSE(t.UsesLoD());
        EXPECT_TRUE(t.DistanceLoD());
        EXPECT_EQ(t.FixedLoD(), 3);
        EXPECT_EQ(t.LodStep(), 12.5f);
        EXPECT_EQ(t.LodThreshold(), 0.5f);
        EXPECT_EQ(t.PixelErrorBound(), 2.0f);
        EXPECT_EQ(t.Heights().exaggeration, 2.0f);
        // The refused tersetverticalscale 2 must not reach the new map, so its scale is still 1.
        EXPECT_EQ(t.Heights().verticalScale, 1.0f);
        EXPECT_TRUE(t.MorphsLevels());
        // With a map the line is not there.
        EXPECT_EQ(run("tsp 1"), (Lines{" : tersetpixelerror 1 ", "Pixel error bound set to 1.00 pixels", ""}));
        EXPECT_EQ(run("tsw0"), (Lines{" : tersetwater 0 ", "Water disabled", ""}));
        // The command refused without a map now runs, so the refusal did depend on the map.
        EXPECT_EQ(run("tsv 2"), (Lines{" : tersetverticalscale 2 ", "Vertical scale set to 2", ""}));
    }
    AppState.terrain.reset();
}

// Set, not taken from the first digit: "tersetwater 01" is refused and
// leaves the water as it was.
TEST(Commands, TerrainSettersTakeZeroOrOneOnly) {
    VELN_REQUIRE_GL();
    test::ScopedWorkDir dir("commands-bool");
    AppState.terrain.reset();
    run("tcr 64 16");
    ASSERT_NE(AppState.terrain, nullptr);
    Terrain& terrain = *AppState.terrain;
    struct Case {
        // 0 and 1 are accepted key by key, so "01" and "10" reach the echo in full and are refused
        // at Enter. "2" and "on" are dropped while typing and leave the parameter empty, yet get
        // the same error instead of "Incomplete parameters".
        const char* line;
        const char* echo;  // a key the parameter refused is not shown
        const char* error;
    } cases[] = {
        {"tersetwater 01", " : tersetwater 01 ", "ERROR: bOn takes 0 or 1 only, tersetwater not run"},
        {"tersetwater 10", " : tersetwater 10 ", "ERROR: bOn takes 0 or 1 only, tersetwater not run"},
        {"tersetwater 2", " : tersetwater ", "ERROR: bOn takes 0 or 1 only, tersetwater not run"},
        {"tersetwater on", " : tersetwater ", "ERROR: bOn takes 0 or 1 only, tersetwater not run"},
        {"tersetmorph 11", " : tersetmorph 11 ", "ERROR: bOn takes 0 or 1 only, tersetmorph not run"},
        {"setmarker 00", " : setmarker 00 ", "ERROR: bOn takes 0 or 1 only, setmarker not run"},
    };
    // Both starting states are needed: if "01" were read as 0, it would go unnoticed while the
    // water is already off, and "10" read as 1 while it is on.
    for (const bool water : {true, false}) {
        terrain.SetDrawWater(water);
        for (const Case& c : cases) {
            EXPECT_EQ(test::runLine(c.line), (Lines{c.echo, c.error, ""})) << c.line;
            EXPECT_EQ(terrain.DrawsWater(), water) << c.line;
            // Morphing is off on a new terrain and the marker box on at start-up, so "tersetmorph
            // 11" taken as 1 or "setmarker 00" taken as 0 would show here.
            EXPECT_FALSE(terrain.MorphsLevels()) << c.line;
            EXPECT_TRUE(AppState.terrainSettings.drawMarkerBox) << c.line;
        }
    }
    AppState.terrain.reset();
}

TEST(Commands, TheFirstMapCommandBuildsTheTerrainAndLaterOnesReuseIt) {
    VELN_REQUIRE_GL();
    test::ScopedWorkDir dir("commands");
    AppState.terrain.reset();
    EXPECT_EQ(run("tlam missing.raw 64 16").front(), " : terloadmap missing.raw 64 16 ");
    ASSERT_NE(AppState.terrain, nullptr);
    // Kept to compare addresses: a map command that made a second terrain would leave this pointer
    // dangling and lose the settings.
    Terrain* first = AppState.terrain.get();
    // Compared by address: the terrain must view through the application's own camera, so that
    // camera commands act on what it draws.
    EXPECT_EQ(&first->ViewCamera(), &AppState.camera);
    EXPECT_EQ(run("tcr 64 16").front(), " : tercreatemap 64 16 ");
    // A load that fails after a good map must not replace the object either.
    run("tlam missing.raw 64 16");
    EXPECT_EQ(AppState.terrain.get(), first);

    // The start values are read, not assumed, and the toggles are expected to give the opposite of
    // each.
    const bool water = first->DrawsWater(), lod = first->UsesLoD(), distance = first->DistanceLoD();
    EXPECT_EQ(run("td")[1], std::string("Water ") + (water ? "disabled" : "enabled"));
    EXPECT_EQ(run("tu")[1], std::string("Dynamic LoD selection ") + (lod ? "disabled" : "enabled"));
    EXPECT_EQ(run("tld")[1],
              std::string("Distance based LoD selection ") + (distance ? "disabled" : "enabled"));
    EXPECT_EQ(first->DrawsWater(), !water);
    EXPECT_EQ(first->UsesLoD(), !lod);
    EXPECT_EQ(first->DistanceLoD(), !distance);
    // Set rather than flipped: the same line twice leaves the same state.
    for (const bool on : {false, false, true, true}) {
        const std::string line = std::string("tersetwater ") + (on ? "1" : "0");
        EXPECT_EQ(run(line), (Lines{" : " + line + " ", on ? "Water enabled" : "Water disabled", ""}));
        EXPECT_EQ(first->DrawsWater(), on) << line;
    }
    for (const bool on : {true, true, false}) {
        const std::string line = std::string("tersetmorph ") + (on ? "1" : "0");
        EXPECT_EQ(run(line),
                  (Lines{" : " + line + " ", on ? "Level morphing enabled" : "Level morphing disabled", ""}));
        EXPECT_EQ(first->MorphsLevels(), on) << line;
    }
    run("tsls 12.5");
    // 12.5 has an exact float form, so plain equality is right here.
    EXPECT_EQ(first->LodStep(), 12.5f);
    AppState.terrain.reset();
}

TEST(Commands, CameraCommands) {
    VELN_REQUIRE_GL();
    Camera& camera = AppState.camera;
    resetCamera(camera);
    camera.setup(1024, 768, 45, 0.5f, 5000);

    EXPECT_EQ(run("camsetposition 10 20.5 30"), (Lines{" : camsetposition 10 20.5 30 ", ""}));
    EXPECT_EQ(camera.position.x, 10);
    EXPECT_EQ(camera.position.y, 20.5f);
    EXPECT_EQ(camera.position.z, 30);

    run("camsetfov 60");
    // tanHalfY is the tangent of half the vertical angle: for 60 degrees, tan(30) = 0.577350. The
    // far distance set before must survive the new angle.
    EXPECT_NEAR(camera.tanHalfY, 0.577350f, 1e-5f);
    EXPECT_EQ(camera.farDist, 5000);

    // No value: the command does not run.
    EXPECT_EQ(run("camsetfov"), (Lines{" : camsetfov ", "Incomplete parameters", ""}));
    EXPECT_EQ(camera.fov, 60);
    EXPECT_NEAR(camera.tanHalfY, 0.577350f, 1e-5f);

    run("camsetviewdistance 1 100");
    EXPECT_EQ(camera.nearDist, 1);
    EXPECT_EQ(camera.farDist, 100);
    // The reverse of the check above: new distances must not disturb the angle.
    EXPECT_EQ(camera.fov, 60);

    // A leading sign is typed: "-90" turns the other way than 90.
    run("camrotate -90 0 1 0");
    // From the identity the camera faces +z; -90 degrees about y turns it to -x. A dropped sign
    // would give +x. The position must stay, as the camera turns on the spot.
    EXPECT_NEAR(camera.front.x, -1, 1e-5f);
    EXPECT_NEAR(camera.front.z, 0, 1e-5f);
    EXPECT_NEAR(camera.right.z, 1, 1e-5f);
    EXPECT_EQ(camera.position.x, 10);
    // Rotations add up: 90 on top of the earlier -90 brings the front back to +z.
    run("camrotate 90 0 1 0");
    EXPECT_NEAR(camera.front.z, 1, 1e-5f);

    EXPECT_EQ(run("camsetposition -200 40 -300.5"), (Lines{" : camsetposition -200 40 -300.5 ", ""}));
    EXPECT_EQ(camera.position.x, -200);
    EXPECT_EQ(camera.position.z, -300.5f);

    // "." alone is committed as "0.0".
    run("camsetposition . 1 2");
    EXPECT_EQ(camera.position.x, 0);
    EXPECT_EQ(camera.position.y, 1);

    // The distances and the angle return to the setup values at the top of this test, because the
    // camera is shared with the tests that follow.
    run("camsetviewdistance 0.5 5000");
    run("camsetfov 45");
    resetCamera(camera);
}

TEST(Commands, DegenerateProjectionsAreRefusedAndLeaveTheCameraAsItWas) {
    VELN_REQUIRE_GL();
    Camera& camera = AppState.camera;
    // Known start values, which each refused line below must leave in place.
    camera.setup(1024, 768, 45, 0.5f, 5000);
    const std::string distanceError =
        "ERROR: View distance needs a near distance above 0 and a far distance above it!";
    const std::string fovError = "ERROR: Field of view must be above 0 and below 180 degrees!";
    const std::string narrowError =
        "ERROR: Field of view must be at least 0.01 degrees: a narrower one leaves nothing to draw!";
    // This number is tiny but still above 0 once parsed, so it must meet the rule for too narrow a
    // view and not the one for 0.
    const std::string tiniest = "camsetfov 0." + std::string(44, '0') + "1";  // 1e-45, a float's least
    struct Case {
        const char* line;
        const std::string& error;
    } cases[] = {
        {"camsetviewdistance 0 0", distanceError},   {"camsetviewdistance 5 5", distanceError},
        {"camsetviewdistance 0 100", distanceError}, {"camsetviewdistance 100 10", distanceError},
        {"camsetviewdistance . 10", distanceError},  {"camsetfov 0", fovError},
        {"camsetfov 180", fovError},                 {"camsetfov 400", fovError},
        {"camsetfov .", fovError},
        {"camsetfov 0.0099", narrowError},           {"camsetfov 0.000001", narrowError},
        {tiniest.c_str(), narrowError},
    };
    for (const Case& c : cases) {
        GLfloat before[16], after[16];
        // The matrix is read back from GL before and after and compared exactly. A command that
        // loaded a projection first and complained afterwards would be caught even if the camera's
        // fields were right.
        glGetFloatv(GL_PROJECTION_MATRIX, before);
        Lines lines = run(c.line);
        // Echo, error and closing empty line. The assertion also guards the index used next.
        ASSERT_EQ(lines.size(), 3u) << c.line;
        EXPECT_EQ(lines[1], c.error) << c.line;
        EXPECT_EQ(camera.nearDist, 0.5f) << c.line;
        EXPECT_EQ(camera.farDist, 5000) << c.line;
        EXPECT_EQ(camera.fov, 45) << c.line;
        // tan(22.5 degrees) = 0.414213, the value for the 45 degrees of the setup.
        EXPECT_NEAR(camera.tanHalfY, 0.414213f, 1e-5f) << c.line;
        glGetFloatv(GL_PROJECTION_MATRIX, after);
        EXPECT_TRUE(std::equal(before, before + 16, after)) << c.line;
    }
    // The edges of what is allowed still pass.
    EXPECT_EQ(run("camsetviewdistance 0.01 0.02"), (Lines{" : camsetviewdistance 0.01 0.02 ", ""}));
    EXPECT_FLOAT_EQ(camera.nearDist, 0.01f);
    EXPECT_EQ(run("camsetfov 179.9"), (Lines{" : camsetfov 179.9 ", ""}));
    EXPECT_FLOAT_EQ(camera.fov, 179.9f);
    // The limit itself is allowed: 0.01 passes where 0.0099 was refused above.
    EXPECT_EQ(run("camsetfov 0.01"), (Lines{" : camsetfov 0.01 ", ""}));
    EXPECT_FLOAT_EQ(camera.fov, 0.01f);
    // At 0.01 degrees the half-angle tangent is about 0.000087, small but neither zero nor
    // infinite.
    EXPECT_TRUE(std::isfinite(camera.tanHalfY) && camera.tanHalfY > 0);
    camera.setup(1024, 768, 45, 0.5f, 5000);
}

TEST(Commands, FogDensitySetsGLAndPrintsNothing) {
    VELN_REQUIRE_GL();
    EXPECT_EQ(run("setfogdensity 0.25"), (Lines{" : setfogdensity 0.25 ", ""}));
    float density = 0;
    // The command prints nothing on success, so the value is read back from GL. 0.25 is exact in
    // binary and can be compared directly.
    glGetFloatv(GL_FOG_DENSITY, &density);
    EXPECT_EQ(density, 0.25f);
}

// GL refuses a negative density with GL_INVALID_VALUE, which the frame would
// inherit; the command refuses it first.
TEST(Commands, NegativeFogDensityIsRefusedAndLeavesNoGLError) {
    VELN_REQUIRE_GL();
    const std::string refusal = "ERROR: Fog density must not be negative!";
    struct Case {
        const char* line;
        // The rows run in order on one GL state: the two refused ones expect the 0.25 set by the
        // first row. "-0" passes because negative zero is not below 0 and compares equal to it.
        float density;  // afterwards
        bool refused;
    } cases[] = {
        {"setfogdensity 0.25", 0.25f, false}, {"setfogdensity -1", 0.25f, true}, {"setfogdensity -.001", 0.25f, true},
        {"setfogdensity 0", 0, false},        {"setfogdensity -0", 0, false},
    };
    for (const Case& c : cases) {
        const Lines lines = run(c.line);
        ASSERT_EQ(lines.size(), c.refused ? 3u : 2u) << c.line;
        if (c.refused) {
            EXPECT_EQ(lines[1], refusal) << c.line;
        }
        // A value that GL cannot hold as a density, so a query that wrote nothing would show up.
        float density = -5;
        glGetFloatv(GL_FOG_DENSITY, &density);
        EXPECT_EQ(density, c.density) << c.line;
        // glGetError also clears the error it reports, so an error raised in one row is not blamed
        // on the next.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << c.line;
    }
}

namespace {

// Everything a float command of the viewer may set (floats only: compared
// byte for byte).
struct Settings {
    float matrix[16];
    GLfloat projection[16];
    // The struct holds 40 floats and nothing else, hence no padding for memcmp to stumble over. A
    // field of another type could bring in bytes of no fixed value, and equal settings would
    // compare as different.
    float nearDist, farDist, fov, moveSpeed, fogDensity, lodStep, lodThreshold, pixelErrorBound;

    static Settings read() {
        Settings now{};
        std::copy(AppState.camera.matrix, AppState.camera.matrix + 16, now.matrix);
        glGetFloatv(GL_PROJECTION_MATRIX, now.projection);
        glGetFloatv(GL_FOG_DENSITY, &now.fogDensity);
        now.nearDist = AppState.camera.nearDist;
        now.farDist = AppState.camera.farDist;
        now.fov = AppState.camera.fov;
        now.moveSpeed = AppState.moveSpeed;
        // Needs a terrain: AppState.terrain is dereferenced without a check, so a caller must have
        // run a map command first.
        now.lodStep = AppState.terrain->LodStep();
        now.lodThreshold = AppState.terrain->LodThreshold();
        now.pixelErrorBound = AppState.terrain->PixelErrorBound();
        return now;
    }
    // A byte comparison is stricter than ==: it tells 0 from -0, and an unchanged NaN counts as
    // equal.
    bool operator==(const Settings& other) const { return std::memcmp(this, &other, sizeof *this) == 0; }
};

}  // namespace

// A float parameter typed with 39 digits or more is beyond a float: once
// parsed it is infinite and would turn the camera, the speed or the terrain's
// selection into NaNs. Every command with a float parameter refuses it, in
// any place, and changes nothing.
TEST(Commands, FloatsBeyondAFloatAreRefusedByEveryFloatCommand) {
    VELN_REQUIRE_GL();
    test::ScopedWorkDir dir("commands");
    AppState.terrain.reset();
    run("tcr 64 16");
    ASSERT_NE(AppState.terrain, nullptr);
    Camera& camera = AppState.camera;
    resetCamera(camera);
    camera.setup(1024, 768, 45, 0.5f, 5000);
    camera.position = {1, 2, 3};
    run("setmovementspeed 100 mps");

    // 1 followed by 39 zeros is 1e39, above the largest float of about 3.4e38.
    const std::string huge = "1" + std::string(39, '0');
    std::vector<std::string> refusing;
    // Walks the console's own command table, so a float command added later is tested without a
    // change here.
    for (const Console::Command* command : Console::state().commands) {
        const auto& params = command->params;
        // One line for each float parameter, with the huge number in that place and plain values
        // elsewhere. For camsetposition these are "-1e39 1 1", "1 -1e39 1" and "1 1 -1e39", with
        // the digits written out.
        for (std::size_t beyond = 0; beyond < params.size(); ++beyond) {
            if (params[beyond].type != Console::ParamFloat) continue;
            std::string line = command->name;
            for (std::size_t i = 0; i < params.size(); ++i) {
                const bool isFloat = params[i].type == Console::ParamFloat;
                // Floats and integers get 1, other types "mps", which is a valid unit for
                // setmovementspeed. The huge number is then the one thing wrong with that line.
                line += " " + (i == beyond ? "-" + huge : isFloat || params[i].type == Console::ParamInt ? "1" : "mps");
            }
            SCOPED_TRACE(line);
            const Settings before = Settings::read();
            const Lines lines = test::runLine(line);
            ASSERT_EQ(lines.size(), 3u);
            EXPECT_EQ(lines[1], "ERROR: " + params[beyond].name + " is too large a number, " + command->name + " not run");
            EXPECT_TRUE(Settings::read() == before);
            EXPECT_TRUE(std::isfinite(camera.position.x) && std::isfinite(camera.position.y) &&
                        std::isfinite(camera.position.z));
        }
        if (std::any_of(params.begin(), params.end(), [](const auto& p) { return p.type == Console::ParamFloat; }))
            refusing.push_back(command->name);
    }
    // Keeps the loop above from passing by doing nothing: if one of these commands lost its float
    // type, the loop would skip it silently, but its name would be missing here.
    for (const char* name : {"camsetangles", "camrotate", "camsetposition", "setmovementspeed", "setfogdensity",
                             "camsetfov", "camsetviewdistance", "tersetlodstep", "tersetthreshold", "tersetpixelerror",
                             "camgoto"})
        EXPECT_NE(std::find(refusing.begin(), refusing.end(), name), refusing.end()) << name;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    AppState.terrain.reset();
    resetCamera(camera);
    // The position was set to 1, 2, 3 above, so it is put back along with the matrix.
    camera.position = {0, 0, 0};
}

TEST(Commands, ScriptsByName) {
    VELN_REQUIRE_GL();
    test::ScopedWorkDir dir("commands");
    test::writeFile("flight.csf",
                    "# set up a flight\n"
                    "camsetposition 1 2 3\n"
                    "setmovementspeed 36 kmh\n"
                    "externalcam\n");
    // Remembered because externalcam flips: the script's effect can only be judged against the
    // state before it.
    const bool external = AppState.externalCam;
    const bool autotype = Console::state().autotype;

    // "scri" completes to "script" and opens its file-name parameter, so a
    // person types no more of the name.
    Lines lines = run("scri flight");
    EXPECT_EQ(lines.front(), " : script flight ");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Movement speed set to 10.00mps = 36.00kmh = 22.37mph"),
              lines.end());
    // Lines run from a script are echoed like typed ones, with the same trailing space.
    EXPECT_NE(std::find(lines.begin(), lines.end(), " : camsetposition 1 2 3 "), lines.end());
    EXPECT_EQ(AppState.camera.position.z, 3);
    EXPECT_FLOAT_EQ(AppState.moveSpeed, 9.999972f);
    EXPECT_EQ(AppState.externalCam, !external);
    // Running a script must leave completion as the person had it.
    EXPECT_EQ(Console::state().autotype, autotype);

    // The command adds ".csf" itself, as the message shows.
    EXPECT_EQ(run("scri nothere"), (Lines{" : script nothere ", "Scriptfile nothere.csf not found!", ""}));

    // The same commands straight from a script, as at start-up.
    // A sign in a script is kept, not dropped.
    test::writeFile("signed.csf", "camsetposition 100 300 -100\n");
    // RunScript is given the full file name here, where the script command takes the name without
    // its ending.
    Console::RunScript("signed.csf");
    EXPECT_EQ(AppState.camera.position.x, 100);
    EXPECT_EQ(AppState.camera.position.z, -100);

    test::writeFile("back.csf", "externalcam\nsetmovementspeed 100 mps\ncamsetposition 0 0 0\n");
    test::markLog();
    Console::RunScript("back.csf");
    lines = test::linesSinceMark();
    // The flight script flipped the flag once, so this second flip goes back to the first state:
    // if external was true, the line says "enabled".
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        std::string("External Camera ") + (external ? "enabled" : "disabled")),
              lines.end());
    EXPECT_EQ(AppState.externalCam, external);
    EXPECT_FLOAT_EQ(AppState.moveSpeed, 100);
    EXPECT_EQ(AppState.camera.position.z, 0);
}

TEST(Commands, SettersSetTheirFlagAndSayWhich) {
    bool& marker = AppState.terrainSettings.drawMarkerBox;
    EXPECT_TRUE(marker) << "the marker box shows at start-up";
    struct Case {
        const char* typed;
        const char* echo;
        const char* said;
        bool after;
    } cases[] = {
        {"setmarker 0", " : setmarker 0 ", "Marker box disabled", false},
        {"setmarker 0", " : setmarker 0 ", "Marker box disabled", false},
        {"setma1", " : setmarker 1 ", "Marker box enabled", true},
        {"setmarker 1", " : setmarker 1 ", "Marker box enabled", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.typed), (Lines{c.echo, c.said, ""})) << c.typed;
        EXPECT_EQ(marker, c.after) << c.typed;
    }
    // No digit: the setter does not run.
    EXPECT_EQ(run("setmarker"), (Lines{" : setmarker ", "Incomplete parameters", ""}));
    // The last row left the box on, and the incomplete line must not change that.
    EXPECT_TRUE(marker);
}

// With completion on, "sc" already shows "scr" and "sa" shows "savepose":
// the letters typed after it are the ones completion put there, and the
// line is the command the person typed.
TEST(Commands, NamesTypedInFullRunThoseCommands) {
    test::ScopedWorkDir dir("commands");
    // Without completion the letters would simply be taken as typed and this test would prove
    // nothing.
    ASSERT_TRUE(Console::state().autotype);
    // Digits and a hyphen in the name, which the file-name parameter has to accept.
    test::writeFile("n44w072-512.csf", "setmovementspeed 7 mps\n");
    Lines lines = run("script n44w072-512");
    EXPECT_EQ(lines.front(), " : script n44w072-512 ");
    EXPECT_TRUE(test::hasLine(lines, "Movement speed set to 7.00mps = 25.20kmh = 15.66mph"));

    EXPECT_EQ(run("savepose home"), (Lines{" : savepose home ", "Pose saved to home.csf", ""}));
    EXPECT_TRUE(std::filesystem::exists("home.csf"));

    EXPECT_EQ(run("screenshot washington1"),
              (Lines{" : screenshot washington1 ", "Taking screenshot washington1.png", ""}));
    // The same must hold for a command with two parameters; it also restores the speed after the
    // script's 7 mps.
    EXPECT_EQ(run("setmovementspeed 100 mps")[0], " : setmovementspeed 100 mps ");
}

namespace {

std::string seededBytes(std::size_t count, unsigned seed, const std::string& alphabet) {
    std::string bytes(count, '\0');
    unsigned state = seed;
    for (char& b : bytes) {
        // A linear congruential generator: unsigned overflow wraps by definition, so a seed gives
        // the same bytes everywhere. The lowest bits of such a generator repeat quickly, hence the
        // shift by 16 before the remainder picks a character.
        state = state * 1103515245u + 12345u;
        b = alphabet[(state >> 16) % alphabet.size()];
    }
    return bytes;
}

std::vector<std::string> filesHere() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) names.push_back(entry.path().filename());
    // Directory order is unspecified, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// Scripts that are not text past their first lines: the commands that write
// files (savepose, screenshot) would otherwise run from the bytes that
// happen to spell them. The lines before the one that is not text run, no
// line after it does, and nothing is written.
TEST(Commands, ScriptsThatTurnToBinaryWriteNoFile) {
    test::ScopedWorkDir dir("commands-binary");
    std::string all;
    // The bytes 1 to 255. Zero is left out, so refusing the script cannot hang on finding a NUL
    // byte.
    for (int c = 1; c < 256; ++c) all += char(c);
    std::string printableAndHigh;
    for (int c = 32; c < 256; ++c)
        if (c != 127) printableAndHigh += char(c);
    // Four newlines among 227 characters make about one byte in 57 a line end, so the random text
    // falls into many lines, with no other control characters to give it away.
    printableAndHigh += "\n\n\n\n";
    // Lines that would write files if reached.
    const std::string writers = "\nsavepose leak\nscreenshot leak\n";
    std::string comments;
    // Each comment is 65 bytes with its newline, so 128 of them put 8320 bytes of plain text
    // before the first bad byte. A look at the start of the file alone would take it for text.
    for (int i = 0; i < 128; ++i) comments += "# " + std::string(62, '=') + "\n";
    struct Case {
        const char* name;
        std::string body;  // after the first line, setmovementspeed
        long badLine;
    } cases[] = {
        {"comments-then-random.csf", comments + "\xff" + seededBytes(1 << 20, 5, all) + writers, 130},
        {"printable-and-high.csf", "\xfe" + seededBytes(1 << 18, 9, printableAndHigh) + writers, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run("setmovementspeed 100 mps");
        test::writeFile(c.name, "setmovementspeed 7 mps\n" + c.body);
        test::markLog();
        Console::RunScript(c.name);
        const Lines lines = test::linesSinceMark();
        EXPECT_EQ(lines, (Lines{" : setmovementspeed 7 mps ", "Movement speed set to 7.00mps = 25.20kmh = 15.66mph", "",
                                "ERROR: Script " + std::string(c.name) + " line " + std::to_string(c.badLine) +
                                    " is not text, stopped before it"}));
        // The script itself is the one file allowed. A leak.csf would mean that the savepose line
        // at the end was reached.
        EXPECT_EQ(filesHere(), (std::vector<std::string>{c.name}));
        // The next case expects its own script alone in the directory.
        std::filesystem::remove(c.name);
    }
    run("setmovementspeed 100 mps");
}
