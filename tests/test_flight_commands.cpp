// Flights in the viewer: four keys over a ridge saved with flightsave and
// rebuilt with script, a flight along a GPX track at a height over the
// ground, playing a flight frame by frame, walking at eye height and the
// wheel's speed steps.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>


#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/AppState.h"
#include "app/CameraHeights.h"
#include "app/CameraModes.h"
#include "app/Input.h"
#include "app/TrackFlight.h"
#include "camera/Flight.h"
#include "camera/Pose.h"
#include "base/HeightmapFormat.h"
#include "support/MapFixtures.h"
#include "support/TestSupport.h"
#include "terrain/Terrain.h"
#include "terrain/Tracks.h"

namespace {

using Lines = std::vector<std::string>;

Lines run(const std::string& line) { return test::runLine(line); }

constexpr int kMapSize = 64;
// UTM 19N, 30 m pixels, world (0, 0) on the zone's central meridian.
const double kUtm[6] = {500000 - 32.5 * 30, 30, 0, -32.5 * 30, 0, 30};
constexpr double kScale = 0.05;

// A ridge 250 m high along z at column 32 (world x = 0) over ground at
// 450 m that rises gently toward +z.
int ridgeSample(int x, int z) {
    const double d = (x - 32) / 7.0;
    return int(9000 + 5000 * std::exp(-d * d) + 20 * z);
}

void writeRidge(const std::string& stem) {
    const int side = kMapSize + 1;
    test::writeHeightmapRaw(stem, side, ridgeSample);
    test::HeightmapVrt vrt;
    std::copy(std::begin(kUtm), std::end(kUtm), vrt.geoTransform.begin());
    vrt.epsg = 32619;
    vrt.scale = kScale;
    test::writeHeightmapVrt(stem, side, vrt);
}

std::string gpxOf(const Georeference& geo, const std::vector<std::pair<double, double>>& world) {
    std::string text = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\" "
                       "xmlns=\"http://www.topografix.com/GPX/1/1\">\n<trk><name>Ridge walk</name><trkseg>\n";
    for (auto [x, z] : world) {
        double lat = 0, lon = 0;
        EXPECT_TRUE(worldToLatLon(geo, x, z, lat, lon));
        char line[128];
        std::snprintf(line, sizeof line, "<trkpt lat=\"%.10f\" lon=\"%.10f\"></trkpt>\n", lat, lon);
        text += line;
    }
    return text + "</trkseg></trk>\n</gpx>\n";
}

double distance(const Vector3& a, const Vector3& b) {
    return std::sqrt(double(a.x - b.x) * (a.x - b.x) + double(a.y - b.y) * (a.y - b.y) + double(a.z - b.z) * (a.z - b.z));
}

class FlightCommands : public ::testing::Test {
protected:
    std::unique_ptr<test::ScopedWorkDir> dir;

    void SetUp() override {
        VELN_REQUIRE_GL();
        dir = std::make_unique<test::ScopedWorkDir>("flight");
        AppState.terrain.reset();
        AppState.tracks.clear();
        AppState.flight = Flight{};
        AppState.flightPlayback = FlightPlayback{};
        AppState.walking = Walking{};
        AppState.paused = false;
        AppState.moveSpeed = 100;
        writeRidge("ridge");
        ASSERT_TRUE(test::hasLine(run("terloadmap ridge.raw 64 16"), "Georeference ridge.vrt loaded"));
        ASSERT_TRUE(AppState.terrain && AppState.terrain->HasMap());
    }
    void TearDown() override {
        AppState.terrain.reset();
        AppState.tracks.clear();
        AppState.flight = Flight{};
        AppState.flightPlayback = FlightPlayback{};
        AppState.walking = Walking{};
        AppState.moveSpeed = 100;
        AppState.camera.position = {0, 0, 0};
    }

    const Terrain& terrain() const { return *AppState.terrain; }
    const Georeference& geo() const { return terrain().Map().georeference; }

    // The camera `metres` over the ground at (x, z), as a pose line would put it.
    void poseAt(float x, float z, double metres, double heading, double pitch) {
        double ground = 0;
        ASSERT_TRUE(groundMetresAt(terrain().Map(), x, z, ground));
        const double y = worldOfMetres(geo(), ground + metres, terrain().Heights());
        char line[160];
        std::snprintf(line, sizeof line, "camsetposition %.4f %.6f %.4f", x, y, z);
        run(line);
        std::snprintf(line, sizeof line, "camsetangles %.3f %.3f", heading, pitch);
        run(line);
    }

    std::vector<Vector3> pathAt(const std::vector<double>& times) const {
        std::vector<Vector3> out;
        for (double t : times) out.push_back(flightPoseAt(AppState.flight, t).position);
        return out;
    }
};

}  // namespace

TEST_F(FlightCommands, FourKeysOverARidgeSaveReplayAndStayAboveTheGround) {
    // Low on either side of the ridge: the curve between the middle keys
    // runs through it until it is lifted.
    poseAt(-25, -10, 30, 60, -5);
    Lines lines = run("flightkey 5");
    EXPECT_TRUE(test::hasLine(lines, "Flight key 1 at 0.00 s")) << lines.size();
    poseAt(-12, 4, 40, 100, -10);
    lines = run("flightkey 6");
    EXPECT_TRUE(test::hasLine(lines, "Flight key 2 at 6.00 s"));
    poseAt(12, -4, 40, 80, -10);
    run("flightkey 10");
    poseAt(25, 10, 30, 340, 0);
    lines = run("flightkey 4.5");
    EXPECT_TRUE(test::hasLine(lines, "Flight key 4 at 20.50 s"));
    // The length and the duration.
    bool summary = false;
    double km = 0;
    for (const std::string& l : lines) summary |= std::sscanf(l.c_str(), "Flight: 4 keys, %lf km, 20.50 s", &km) == 1;
    EXPECT_TRUE(summary);
    // Along the ground the keys span some 1.7 km, and the curve swings out.
    EXPECT_GT(km, 1.7);
    EXPECT_LT(km, 2.6);
    const Flight keysAsSet = AppState.flight;
    ASSERT_EQ(keysAsSet.keys.size(), 4u);
    EXPECT_DOUBLE_EQ(flightDuration(keysAsSet), 20.5);
    ASSERT_FALSE(keysAsSet.path.lift.empty()) << "the curve should have run into the ridge";

    // Through every key at its time.
    for (const FlightKey& key : keysAsSet.keys) {
        const FlightPose pose = flightPoseAt(keysAsSet, key.seconds);
        EXPECT_LT(distance(pose.position, key.pose.position), 1e-4 * kMapSize) << key.seconds;
        EXPECT_LT(std::fabs(std::remainder(pose.heading - key.pose.heading, 360.0)), 1e-6);
    }
    // Never below the least height over the ground the frame keeps.
    const FlightFloor floor = flightFloor(terrain());
    std::vector<double> times;
    for (int i = 0; i <= 4100; ++i) times.push_back(20.5 * i / 4100);
    double closest = 1e300;
    for (double t : times) {
        const Vector3 p = flightPoseAt(keysAsSet, t).position;
        closest = std::min(closest, double(p.y) - floor(p.x, p.z));
        // The map's own bilinear ground, as the tracks' figures take it.
        double ground = 0;
        ASSERT_TRUE(groundMetresAt(terrain().Map(), p.x, p.z, ground));
        ASSERT_GE(metresAboveSea(geo(), p.y, terrain().Heights()) - ground, kLowestMetresAboveGround - 1e-3)
            << "at " << t << " s over x " << p.x;
    }
    EXPECT_LT(closest, 0.5) << "lifted just over the crest, not far above it";
    const std::vector<Vector3> before = pathAt(times);

    // Saved, cleared and rebuilt by its script: the same path.
    lines = run("flightsave ridgeflight");
    EXPECT_TRUE(test::hasLine(lines, "Flight saved to ridgeflight.csf"));
    const std::string saved = test::readFile("ridgeflight.csf");
    EXPECT_EQ(saved.rfind("# Flight saved by flightsave; flightsave may replace this file.\nflightclear\ncamsetposition ", 0), 0u)
        << saved;
    size_t keyLines = 0;
    for (size_t at = saved.find("\nflightkey "); at != std::string::npos; at = saved.find("\nflightkey ", at + 1)) ++keyLines;
    EXPECT_EQ(keyLines, 4u);
    EXPECT_NE(saved.find("\nflightkey 4.5\n"), std::string::npos) << saved;
    run("flightclear");
    EXPECT_TRUE(AppState.flight.keys.empty());
    run("camsetposition 3 40 3");
    run("script ridgeflight");
    ASSERT_EQ(AppState.flight.keys.size(), 4u);
    const std::vector<Vector3> after = pathAt(times);
    double worst = 0;
    for (size_t i = 0; i < times.size(); ++i) worst = std::max(worst, distance(before[i], after[i]));
    EXPECT_LT(worst, 1e-4 * kMapSize);
    // Saving again replaces its own file with the same text.
    EXPECT_TRUE(test::hasLine(run("flightsave ridgeflight"), "Flight saved to ridgeflight.csf"));
    EXPECT_EQ(test::readFile("ridgeflight.csf"), saved);

    // A file of another kind under that name stays.
    test::writeFile("mine.csf", "camsetposition 1 2 3\n");
    lines = run("flightsave mine");
    EXPECT_TRUE(test::hasLine(lines, "ERROR: mine.csf exists and was not written by flightsave, not replacing it"));
    EXPECT_EQ(test::readFile("mine.csf"), "camsetposition 1 2 3\n");
    test::writeFile("edited.csf", saved + "terloadmap other.raw 64 16\n");
    EXPECT_TRUE(test::hasLine(run("flightsave edited"),
                              "ERROR: edited.csf exists and was not written by flightsave, not replacing it"));
}

TEST_F(FlightCommands, KeysAndPlayRefuseWhatCannotBeFlown) {
    Lines lines = run("flightplay");
    EXPECT_TRUE(test::hasLine(lines, "ERROR: A flight needs two keys or more to play: add them with flightkey"));
    EXPECT_TRUE(test::hasLine(run("flightsave empty"),
                              "ERROR: The flight has no keys, not saving it to empty.csf: add them with flightkey"));
    EXPECT_FALSE(std::filesystem::exists("empty.csf"));
    run("flightkey 3");
    for (const char* gap : {"0", "-2", "0.0001", "200000"}) {
        lines = run(std::string("flightkey ") + gap);
        EXPECT_TRUE(test::hasLine(lines, "ERROR: A key must come 0.001 to 100000 seconds after the one before!")) << gap;
    }
    EXPECT_EQ(AppState.flight.keys.size(), 1u);
    EXPECT_TRUE(test::hasLine(run("flightplay"), "ERROR: A flight needs two keys or more to play: add them with flightkey"));
    EXPECT_FALSE(AppState.flightPlayback.playing);
    EXPECT_TRUE(test::hasLine(run("flightfollow 100 20"),
                              "ERROR: flightfollow needs a track on the map: load one with terloadtrack"));
    EXPECT_TRUE(test::hasLine(run("flightfollow -5 20"), "ERROR: Height above the ground must be from 0 to 100000 m!"));
    EXPECT_TRUE(test::hasLine(run("flightfollow 100 0"), "ERROR: Speed must be above 0 and at most 100000 m/s!"));
    EXPECT_EQ(AppState.flight.keys.size(), 1u);
}

TEST_F(FlightCommands, SavingLeavesNoHalfFileAndRefusesWhatIsNoFlightFile) {
    poseAt(-10, 0, 50, 0, 0);
    run("flightkey 0");
    // Absurd places the frame would never hold: the key takes the clamped one.
    run("camsetposition 99999999999 99999999999 -99999999999");
    Lines lines = run("flightkey 1");
    EXPECT_TRUE(test::hasLine(lines, "Flight key 2 at 1.00 s"));
    ASSERT_EQ(AppState.flight.keys.size(), 2u);
    EXPECT_EQ(AppState.flight.keys[1].pose.position.x, 32);
    EXPECT_EQ(AppState.flight.keys[1].pose.position.z, -32);
    EXPECT_TRUE(std::isfinite(flightLength(AppState.flight)));
    // A disk that takes only 64 bytes: the write fails, nothing is left.
    ASSERT_TRUE(test::hasLine(run("flightsave small"), "Flight saved to small.csf"));
    const std::string before = test::readFile("small.csf");
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit tight = old;
    tight.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    lines = run("flightsave small");
    const Lines full = run("flightsave other");
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    EXPECT_TRUE(test::hasLine(lines, "ERROR: Could not write flight file small.csf"));
    EXPECT_TRUE(test::hasLine(full, "ERROR: Could not write flight file other.csf"));
    EXPECT_EQ(test::readFile("small.csf"), before);
    EXPECT_FALSE(std::filesystem::exists("other.csf"));
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        files += entry.path().extension() != ".raw" && entry.path().extension() != ".vrt";
    EXPECT_EQ(files, 1u) << "a temporary was left behind";
    // A folder and a FIFO of that name stay as they are.
    std::filesystem::create_directory("folder.csf");
    ASSERT_EQ(mkfifo("pipe.csf", 0600), 0);
    EXPECT_TRUE(test::hasLine(run("flightsave folder"), "ERROR: folder.csf exists and was not written by flightsave, not replacing it"));
    EXPECT_TRUE(test::hasLine(run("flightsave pipe"), "ERROR: pipe.csf exists and was not written by flightsave, not replacing it"));
    EXPECT_TRUE(std::filesystem::is_directory("folder.csf"));
    EXPECT_TRUE(std::filesystem::is_fifo("pipe.csf"));
}

TEST_F(FlightCommands, PlayingPutsTheCameraOnThePathInRealTime) {
    poseAt(-20, -20, 60, 45, -10);
    run("flightkey 0");
    poseAt(20, 0, 80, 90, -20);
    run("flightkey 2");
    poseAt(0, 20, 60, 270, 0);
    run("flightkey 2");
    Lines lines = run("flightplay");
    ASSERT_TRUE(AppState.flightPlayback.playing);
    bool playing = false;
    for (const std::string& l : lines) playing |= l.rfind("Playing flight: 3 keys, ", 0) == 0;
    EXPECT_TRUE(playing);
    const Flight& flight = AppState.flight;
    EXPECT_LT(distance(AppState.camera.position, flight.keys[0].pose.position), 1e-4);
    // Frames of 0.1 s: the first shows the start, each after it 0.1 s on;
    // a paused frame holds the clock.
    AppState.frameTime = 0.1f;
    double expected = 0;
    for (int frame = 0; frame < 60 && AppState.flightPlayback.playing; ++frame) {
        AppState.paused = frame == 10 || frame == 11;
        if (frame > 0 && !AppState.paused) expected += 0.1;
        test::markLog();
        steerCamera();
        const FlightPose pose = flightPoseAt(flight, std::min(expected, 4.0));
        EXPECT_LT(distance(AppState.camera.position, pose.position), 1e-4) << frame;
        const PoseAngles angles = cameraAngles(AppState.camera);
        EXPECT_LT(std::fabs(std::remainder(angles.heading - pose.heading, 360.0)), 1e-3) << frame;
        EXPECT_NEAR(angles.pitch, pose.pitch, 1e-3) << frame;
        if (!AppState.flightPlayback.playing) {
            EXPECT_TRUE(test::hasLine(test::linesSinceMark(), "Flight played: 4.00 s"));
            EXPECT_NEAR(expected, 4.0, 1e-6);
        }
    }
    AppState.paused = false;
    EXPECT_FALSE(AppState.flightPlayback.playing);
    EXPECT_LT(distance(AppState.camera.position, flight.keys.back().pose.position), 1e-3);
    // Cleared: nothing plays.
    run("flightplay");
    run("flightclear");
    EXPECT_FALSE(AppState.flightPlayback.playing);
}

TEST_F(FlightCommands, FollowingAGpxTrackKeepsItsHeightOverTheGround) {
    // Up the ridge's flank, over it, along its far side and back across.
    const std::vector<std::pair<double, double>> track = {{-28, -26}, {-14, -20}, {-2, -14}, {4, -8}, {16, -2},
                                                          {24, 8},    {18, 18},  {6, 22},   {-10, 26}, {-26, 24}};
    test::writeFile("walk.gpx", gpxOf(geo(), track));
    ASSERT_TRUE(test::hasLine(run("terloadtrack walk.gpx"), "Loaded 1 track and 0 places from walk.gpx"));
    const Terrain& map = terrain();
    for (const double height : {150.0, 40.0}) {
        SCOPED_TRACE(height);
        char command[64];
        std::snprintf(command, sizeof command, "flightfollow %g 40", height);
        Lines lines = run(command);
        char following[96];
        std::snprintf(following, sizeof following, "Following track Ridge walk at %g m above the ground, 40.00 m/s", height);
        ASSERT_TRUE(test::hasLine(lines, following)) << lines.size();
        const Flight& flight = AppState.flight;
        ASSERT_GT(flight.keys.size(), 10u);
        // The track's length over the ground at 40 m/s (the smoothing cuts
        // its corners a little), with half the easing's seconds at either end.
        double metres = 0;
        for (size_t i = 1; i < track.size(); ++i)
            metres += std::hypot(track[i].first - track[i - 1].first, track[i].second - track[i - 1].second) * 30;
        EXPECT_NEAR(flightDuration(flight), metres / 40 + kFollowEaseSeconds, metres / 40 * 0.05);
        // Gathering speed evenly, then flying at 40 m/s over the ground.
        auto groundSpeed = [&](double t) {
            const Vector3 a = flightPoseAt(flight, t - 0.05).position, b = flightPoseAt(flight, t + 0.05).position;
            return std::hypot(b.x - a.x, b.z - a.z) * geo().metresAcross / 0.1;
        };
        EXPECT_LT(groundSpeed(0.1), 5);
        EXPECT_NEAR(groundSpeed(kFollowEaseSeconds / 2), 20, 3);
        EXPECT_NEAR(groundSpeed(flightDuration(flight) / 2), 40, 1);
        EXPECT_LT(groundSpeed(flightDuration(flight) - 0.1), 5);
        double worst = 0, fastestTurn = 0, farthest = 0;
        double previousHeading = flightPoseAt(flight, 0).heading;
        const double step = 0.05;
        for (double t = 0; t <= flightDuration(flight); t += step) {
            const FlightPose pose = flightPoseAt(flight, t);
            double ground = 0;
            ASSERT_TRUE(groundMetresAt(map.Map(), pose.position.x, pose.position.z, ground));
            const double above = metresAboveSea(geo(), pose.position.y, map.Heights()) - ground;
            worst = std::max(worst, std::fabs(above - height) / height);
            const double turn = std::fabs(std::remainder(pose.heading - previousHeading, 360.0)) / step;
            if (t > 0) fastestTurn = std::max(fastestTurn, turn);
            previousHeading = pose.heading;
            // Near the track: within the smoothing's reach of its line.
            double nearest = 1e300;
            for (size_t i = 1; i < track.size(); ++i) {
                const double ax = track[i - 1].first, az = track[i - 1].second;
                const double dx = track[i].first - ax, dz = track[i].second - az;
                const double f = std::clamp(
                    ((pose.position.x - ax) * dx + (pose.position.z - az) * dz) / (dx * dx + dz * dz), 0.0, 1.0);
                nearest = std::min(nearest, std::hypot(pose.position.x - ax - f * dx, pose.position.z - az - f * dz));
            }
            farthest = std::max(farthest, nearest * 30);
        }
        EXPECT_LT(worst, 0.10) << "height over the ground off by " << worst * 100 << " %";
        EXPECT_LE(fastestTurn, kComfortableTurn);
        EXPECT_LT(farthest, kTrackSmoothingMetres);
        // Looking ahead along the track: at the start toward its next points.
        const double toward = std::atan2(track[1].first - track[0].first, track[1].second - track[0].second) * 180 / M_PI;
        EXPECT_LT(std::fabs(std::remainder(flightPoseAt(flight, 0).heading - toward, 360.0)), 15);
        std::printf("height %g: worst %.2f %%, fastest turn %.1f deg/s, farthest %.1f m, %zu keys\n", height,
                    worst * 100, fastestTurn, farthest, flight.keys.size());
    }
}

TEST_F(FlightCommands, WalkingKeepsTheEyeOverTheGroundAndTheWheelStepsTheSpeed) {
    run("setmovementspeed 50 mps");
    const float flying = AppState.moveSpeed;
    Lines lines = run("walk 1");
    EXPECT_TRUE(test::hasLine(lines, "Walking enabled"));
    EXPECT_TRUE(test::hasLine(lines, "Movement speed set to 1.40mps = 5.04kmh = 3.13mph over the ground (0.05 units/s)"));
    run("camsetposition -6 60 3");
    run("camsetangles 90 -30");
    steerCamera();
    const Terrain& map = terrain();
    // Over the map's bilinear ground: on this ridge (a sum of a function of
    // x and one of z) both diagonals of a cell draw that same ground.
    auto eyeMetres = [&] {
        const Vector3& p = AppState.camera.position;
        double ground = 0;
        EXPECT_TRUE(groundMetresAt(map.Map(), p.x, p.z, ground));
        return metresAboveSea(geo(), p.y, map.Heights()) - ground;
    };
    EXPECT_NEAR(eyeMetres(), 1.7, 0.01);
    // Walking east for 10 s at 1.4 m/s, level although the eye looks down.
    AppState.actions = {{"CamMoveForward", 87}, {"CamSpeed", 2}};
    AppState.keyState[87] = 1;
    AppState.frameTime = 0.5f;
    const Vector3 start = AppState.camera.position;
    for (int frame = 0; frame < 20; ++frame) {
        processInput();
        steerCamera();
        EXPECT_NEAR(eyeMetres(), 1.7, 0.01) << frame;
    }
    AppState.keyState[87] = 0;
    const double across = geo().metresAcross;
    EXPECT_NEAR((AppState.camera.position.x - start.x) * across, 14, 0.01);
    EXPECT_NEAR(AppState.camera.position.z, start.z, 1e-4);
    // Two wheel steps up: four times the speed, in one line.
    test::markLog();
    AppState.mouseDelta[2] = 2;
    processInput();
    EXPECT_TRUE(test::hasLine(test::linesSinceMark(),
                              "Movement speed set to 5.60mps = 20.16kmh = 12.53mph over the ground (0.19 units/s)"));
    EXPECT_EQ(AppState.mouseDelta[2], 0);
    // Back to flying at the speed flown before.
    lines = run("walk 0");
    EXPECT_TRUE(test::hasLine(lines, "Walking disabled"));
    EXPECT_FLOAT_EQ(AppState.moveSpeed, flying);
    // One step down halves the flying speed; the camera does not roll.
    const Vector3 rightBefore = AppState.camera.right;
    AppState.mouseDelta[2] = -1;
    processInput();
    EXPECT_FLOAT_EQ(AppState.moveSpeed, flying / 2);
    EXPECT_EQ(AppState.camera.right.y, rightBefore.y);
    // Held at the slowest step.
    AppState.mouseDelta[2] = -60;
    processInput();
    EXPECT_NEAR(AppState.moveSpeed * across, kLeastWheelSpeed, 1e-6);
    AppState.actions.clear();
}

TEST(ShippedConfig, TheWheelStepsTheSpeedInsteadOfRolling) {
    const std::string config = test::readFile(test::sourceDir() / "data" / "config.cfg");
    EXPECT_NE(config.find("CamSpeed MOUSE_Z"), std::string::npos);
    EXPECT_EQ(config.find("CamRoll"), std::string::npos);
}

// A map without a place, its ground 4 units under the water plane on one
// half and 6 over it on the other: the walker's eye and a flight keep over
// whichever is higher.
TEST(FlightOverWater, WalkingAndFlightsKeepOverTheWater) {
    VELN_REQUIRE_GL();
    test::ScopedWorkDir dir("flight-water");
    AppState.terrain.reset();
    AppState.flight = Flight{};
    AppState.walking = Walking{};
    const float water = HeightmapFormat::WaterHeight;
    const long under = std::lround((water - 4) * 512), over = std::lround((water + 6) * 512);
    const float seaBed = float(under) / 512, land = float(over) / 512;
    std::string samples;
    for (int z = 0; z <= 64; ++z)
        for (int x = 0; x <= 64; ++x) {
            const int s = int(x < 32 ? under : over);
            samples += char(s & 0xff);
            samples += char(s >> 8);
        }
    test::writeFile("shore.raw", samples);
    run("terloadmap shore.raw 64 16");
    ASSERT_TRUE(AppState.terrain && AppState.terrain->HasMap());
    const Terrain& terrain = *AppState.terrain;
    Camera& camera = AppState.camera;
    run("walk 1");
    for (const bool drawn : {true, false}) {
        SCOPED_TRACE(drawn);
        run(drawn ? "tersetwater 1" : "tersetwater 0");
        camera.position = {-20, 40, 5};
        steerCamera();
        // One unit counts as one metre on a map without a place.
        EXPECT_NEAR(camera.position.y, (drawn ? water : seaBed) + 1.7f, 1e-4);
        camera.position = {20, 40, 5};
        steerCamera();
        EXPECT_NEAR(camera.position.y, land + 1.7f, 1e-4);
    }
    run("walk 0");
    // Keys over the land either side of a bay and one under the water's
    // surface (over the sea bed, where each frame would let the camera
    // stand): the path keeps over the water all the same.
    run("tersetwater 1");
    run("camsetposition 20 16 -25");
    run("flightkey 0");
    run("camsetposition -10 5.5 0");
    run("flightkey 5");
    run("camsetposition 20 16 25");
    run("flightkey 5");
    const Flight& flight = AppState.flight;
    ASSERT_EQ(flight.keys.size(), 3u);
    ASSERT_LT(flight.keys[1].pose.position.y, water);
    const FlightFloor floor = flightFloor(terrain);
    for (int i = 0; i <= 1000; ++i) {
        const Vector3 p = flightPoseAt(flight, 10.0 * i / 1000).position;
        ASSERT_GE(p.y, water + 1 - 1e-3) << i;
        ASSERT_GE(p.y, floor(p.x, p.z) - 1e-3) << i;
    }
    run("flightclear");
    AppState.terrain.reset();
}
