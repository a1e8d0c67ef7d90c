// What the scale bar, the compass and the legend show, without a window: the
// ground a pixel spans at the screen's centre, the round lengths, north on
// the screen, and the legend's rows from the colour record kept in a map's
// VRT (and what is refused there).
#include <gtest/gtest.h>


#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "app/MapGuides.h"
#include "base/HeightTint.h"
#include "base/MapColours.h"
#include "camera/Camera.h"
#include "camera/Pose.h"
#include "support/MapFixtures.h"
#include "support/TestSupport.h"
#include "terrain/Georeference.h"
#include "terrain/Heightmap.h"
#include "terrain/LoadedMap.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kSize = 256;
constexpr double kPixel = 30;  // metres across a sample on the UTM grid
// On a UTM zone's central meridian a grid metre is 0.9996 metres on the
// ground; the sphere the scale is measured on agrees within a few tenths of
// a percent.
constexpr double kGroundPerUnit = kPixel * 0.9996;

// A map of kSize with heights from `sample`, georeferenced on UTM 32N with
// its centre `eastOfMeridian` metres east of the zone's central meridian,
// 4 800 km north of the equator; metres = sample * 0.05.
void writeMap(const std::string& stem, const std::function<int(int, int)>& sample, double eastOfMeridian = 0,
              const std::vector<std::pair<std::string, std::string>>& colourItems = {}) {
    const int side = kSize + 1;
    test::writeHeightmapRaw(stem, side, sample);
    const double half = (kSize / 2 + 0.5) * kPixel;
    test::HeightmapVrt vrt;
    vrt.geoTransform = {500000 + eastOfMeridian - half, kPixel, 0, 4800000 - half, 0, kPixel};
    vrt.epsg = 32632;
    vrt.scale = 0.05;
    vrt.unit = "m";
    vrt.metadata.assign(colourItems.begin(), colourItems.end());
    vrt.metadataDomain = MapColours::kDomain;
    test::writeHeightmapVrt(stem, side, vrt);
}

void loadMap(LoadedMap& map, const std::string& stem, const std::function<int(int, int)>& sample) {
    ASSERT_TRUE(map.allocate(kSize));
    for (int z = 0; z <= kSize; ++z)
        for (int x = 0; x <= kSize; ++x) map.heights[size_t(z) * (kSize + 1) + x] = uint16_t(sample(x, z));
    std::string error;
    map.georeference = loadGeoreference(stem + ".vrt", kSize, error);
    ASSERT_TRUE(map.georeference.placed) << error;
}

constexpr int kFlat = 9000;
int flat(int, int) { return kFlat; }

// Rolling hills, tens of world units high at vertical scale 1 (a sample is
// 1/512 unit up).
int hills(int x, int z) {
    return int(20000 + 6000 * std::sin(x / 9.0) * std::cos(z / 13.0) + 3000 * std::sin((x + 2 * z) / 21.0));
}

struct Fixture {
    test::ScopedWorkDir dir{"map-guides"};
    LoadedMap map;
    Camera camera{0, 0, 0};
    Fixture(const std::function<int(int, int)>& sample, double eastOfMeridian = 0) {
        writeMap("m", sample, eastOfMeridian);
        loadMap(map, "m", sample);
        camera.updateProjection(800, 600, 45, 0.5f, 5000);
    }
    DrawnGround ground(bool water = true) const { return DrawnGround{map, HeightScale{}, water}; }
    void pose(double x, double y, double z, double heading, double pitch) {
        camera.position = {float(x), float(y), float(z)};
        setCameraAngles(camera, heading, pitch);
    }
};

double flatHeight() { return HeightmapFormat::worldHeight(uint16_t(kFlat)); }

}  // namespace

TEST(MapGuides, RoundLengthsAreOneTwoOrFiveTimesAPowerOfTen) {
    const struct {
        double most, length;
    } cases[] = {
        {1, 1},       {1.99, 1},   {2, 2},         {4.99, 2},   {5, 5},     {9.99, 5},      {10, 10},
        {0.3, 0.2},   {0.05, 0.05}, {1234, 1000},  {2500, 2000}, {7e6, 5e6}, {0.0012, 0.001}, {0, 0},
        {-3, 0},      {HUGE_VAL, 0}, {NAN, 0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(roundLengthAtMost(c.most), c.length) << c.most;
}

TEST(MapGuides, ScaleBarIsTheLongestRoundLengthThatFitsAndSaysItsUnit) {
    const struct {
        double perPixel;
        bool metres;
        double mostPixels;
        double length;
        const char* label;
    } cases[] = {
        {1.9, true, 256, 200, "200 m"},       {8.4, true, 256, 2000, "2 km"},   {40, true, 256, 10000, "10 km"},
        {0.004, true, 256, 1, "1 m"},         {0.0009, true, 256, 0.2, "0.2 m"}, {0.3, false, 200, 50, "50 units"},
        {3.9, true, 256, 500, "500 m"},
    };
    for (const auto& c : cases) {
        GroundScale scale;
        scale.known = true;
        scale.metres = c.metres;
        scale.perPixel = c.perPixel;
        const ScaleBar bar = chooseScaleBar(scale, c.mostPixels);
        ASSERT_TRUE(bar.shown) << c.perPixel;
        EXPECT_DOUBLE_EQ(bar.length, c.length) << c.perPixel;
        EXPECT_STREQ(bar.label, c.label) << c.perPixel;
        EXPECT_NEAR(bar.pixels, c.length / c.perPixel, 1e-9);
        // The next round length would not fit; so the bar is never less
        // than two fifths of the room.
        EXPECT_LE(bar.pixels, c.mostPixels);
        EXPECT_GE(bar.pixels, 0.4 * c.mostPixels) << c.perPixel;
    }
    EXPECT_FALSE(chooseScaleBar(GroundScale{}, 256).shown);
}

// Over level ground the centre's ground point lies at the height over it
// divided by the sine of the pitch, and a pixel spans that distance times
// the view's width over the pixels across.
TEST(MapGuides, GroundPerPixelAtTheCentreOverLevelGround) {
    Fixture f(flat);
    const struct {
        double heading, pitch, above;
    } cases[] = {{0, -90, 200}, {135, -40, 60}, {250, -15, 12}, {300, -65, 5}};
    for (const auto& c : cases) {
        f.pose(-20, flatHeight() + c.above, 30, c.heading, c.pitch);
        const GroundScale scale = groundScaleAtCentre(f.camera, f.ground(), &f.map.georeference);
        ASSERT_TRUE(scale.known) << c.heading;
        ASSERT_TRUE(scale.metres) << c.heading;
        const double distance = c.above / std::sin(-c.pitch * kPi / 180);
        EXPECT_NEAR(scale.centre.distance, distance, distance * 1e-3) << c.heading;
        EXPECT_NEAR(scale.centre.y, flatHeight(), 1e-3) << c.heading;
        const double expected = 2 * distance * f.camera.tanHalfX / 800 * kGroundPerUnit;
        EXPECT_NEAR(scale.perPixel, expected, expected * 0.005) << c.heading << " " << c.pitch;
        // Without a place the same spread is told in world units.
        const GroundScale units = groundScaleAtCentre(f.camera, f.ground(), nullptr);
        EXPECT_FALSE(units.metres);
        EXPECT_NEAR(units.perPixel, expected / kGroundPerUnit, expected / kGroundPerUnit * 1e-3);
    }
}

// Looking across hills, the centre's ray stops on the first ground it meets:
// the point found is on the full-resolution heights and nothing before it
// along the ray lies under the ground.
TEST(MapGuides, TheCentresRayStopsOnTheFirstGroundItMeets) {
    Fixture f(hills);
    const HeightScale scale;
    int checked = 0;
    for (double heading = 0; heading < 360; heading += 45) {
        const double eyeY = heightAtSamples(f.map.heights, kSize + 1, 0, 0, -1, scale) + 3;
        f.pose(0, eyeY, 0, heading, -4);
        const CentreGround g = groundAtCentre(f.camera, f.ground());
        if (!g.found) continue;
        ++checked;
        EXPECT_NEAR(heightAtSamples(f.map.heights, kSize + 1, float(g.x), float(g.z), -1, scale), g.y, 1e-3);
        for (int k = 1; k < 400; ++k) {
            const double t = g.distance * k / 400;
            const Vector3& e = f.camera.position;
            const Vector3& d = f.camera.front;
            const double y = e.y + t * d.y;
            const double ground = heightAtSamples(f.map.heights, kSize + 1, float(e.x + t * d.x), float(e.z + t * d.z), -1, scale);
            ASSERT_GT(y, ground - 1e-3) << "heading " << heading << " step " << k;
        }
    }
    EXPECT_GE(checked, 6);
    // Up into the sky, and ground beyond the far distance, are no ground.
    f.pose(0, 60, 0, 30, 10);
    EXPECT_FALSE(groundAtCentre(f.camera, f.ground()).found);
    f.camera.updateProjection(800, 600, 45, 0.5f, 5);
    f.pose(0, 60, 0, 30, -30);
    EXPECT_FALSE(groundAtCentre(f.camera, f.ground()).found);
}

// The water hides the floor under it: its plane is the ground seen there,
// unless the water is not drawn.
TEST(MapGuides, TheWaterPlaneIsTheGroundOverTheSea) {
    Fixture f([](int, int) { return 1000; });
    f.pose(0, 40, 0, 0, -90);
    const CentreGround onWater = groundAtCentre(f.camera, f.ground(true));
    ASSERT_TRUE(onWater.found);
    EXPECT_NEAR(onWater.y, HeightmapFormat::WaterHeight, 1e-3);
    const CentreGround onFloor = groundAtCentre(f.camera, f.ground(false));
    ASSERT_TRUE(onFloor.found);
    EXPECT_NEAR(onFloor.y, HeightmapFormat::worldHeight(uint16_t(1000)), 1e-3);
}

// North is +z on the central meridian. Straight down the needle turns
// against the heading; tilted down, the ground's disc is seen squashed by
// the sine of the pitch (no less than kLeastTilt).
TEST(MapGuides, TheNeedlePointsNorthOnTheGroundAsTheCameraHeadsAndTilts) {
    Fixture f(flat);
    const struct {
        double heading, pitch, x, y;
    } cases[] = {
        {0, -90, 0, 1},
        {90, -90, -1, 0},
        {180, -90, 0, -1},
        {270, -90, 1, 0},
        {0, -30, 0, 0.5},
        {45, -60, -std::sqrt(0.5), std::sqrt(0.5) * std::sin(60 * kPi / 180)},
        {0, -5, 0, kLeastTilt},
        {180, 10, 0, -kLeastTilt},
    };
    for (const auto& c : cases) {
        f.pose(0, flatHeight() + 50, 0, c.heading, c.pitch);
        const CompassNeedle n =
            northOnScreen(f.camera, &f.map.georeference, groundAtCentre(f.camera, f.ground()));
        ASSERT_TRUE(n.known);
        EXPECT_NEAR(n.x, c.x, 2e-3) << c.heading << " " << c.pitch;
        EXPECT_NEAR(n.y, c.y, 2e-3) << c.heading << " " << c.pitch;
    }
}

// West of the zone's central meridian, the meridians lean toward it: true
// north lies east of the grid's, by the convergence atan(tan(dLon) sin(lat)).
TEST(MapGuides, TheNeedleFollowsTrueNorthOffTheGridsNorth) {
    Fixture f(flat, -200000);
    double lat, lon;
    ASSERT_TRUE(worldToLatLon(f.map.georeference, 0, 0, lat, lon));
    const double dLon = (lon - 9) * kPi / 180;  // UTM 32's central meridian is 9 E
    ASSERT_LT(dLon, -0.03);
    const double convergence = std::atan(std::tan(-dLon) * std::sin(lat * kPi / 180));
    f.pose(0, flatHeight() + 50, 0, 0, -90);
    const CompassNeedle n = northOnScreen(f.camera, &f.map.georeference, groundAtCentre(f.camera, f.ground()));
    ASSERT_TRUE(n.known);
    EXPECT_NEAR(std::atan2(n.x, n.y), convergence, 0.002);
    EXPECT_GT(n.x, 0.02);
}

TEST(MapGuides, ColourRecordReadsBackWhatWasWritten) {
    MapColours::Record r;
    r.look = MapColours::Look::Ramp;
    r.stops = {{-12.25, 1, 2, 3}, {0.1 + 0.2, 200, 0, 255}, {1e300, 255, 255, 255}};
    r.hasWater = true;
    r.water = {0, 107, 153, 194};
    r.entries = 4000;
    MapColours::Record back;
    std::string why;
    ASSERT_TRUE(MapColours::readRecord(MapColours::itemsOf(r), back, why)) << why;
    EXPECT_EQ(back.look, r.look);
    EXPECT_EQ(back.stops, r.stops);  // the metres bit for bit
    EXPECT_TRUE(back.hasWater);
    EXPECT_EQ(back.water.r, 107);
    EXPECT_EQ(back.entries, 4000);
    // No look item: no record, nothing wrong.
    EXPECT_TRUE(MapColours::readRecord({{"stops", "2"}}, back, why));
    EXPECT_EQ(back.look, MapColours::Look::NotRecorded);
    EXPECT_TRUE(why.empty());
}

TEST(MapGuides, ColourRecordsThatDoNotReadAreRefusedWithTheirCause) {
    using Items = MapColours::Items;
    const Items good = {{"look", "ramp"}, {"stops", "2"}, {"stop1", "10 1 2 3"}, {"stop2", "20 4 5 6"}};
    auto with = [&](const std::string& key, const std::string& value) {
        Items items = good;
        for (auto& item : items)
            if (item.first == key) item.second = value;
        if (key == "water" || key == "entries") items.emplace_back(key, value);
        return items;
    };
    const struct {
        Items items;
        const char* cause;
    } cases[] = {
        {with("look", "sepia"), "its look 'sepia' is none the viewer knows"},
        {with("stops", "65"), "it holds 65 stops; a legend has at most 64"},
        {with("stops", "99999999999999999999999"), "a legend has at most 64"},
        {with("stops", "-1"), "is no number"},
        {with("stops", "3"), "stop3 is missing"},
        {with("stop2", "20 4 5"), "stop2 is not 'METRES R G B'"},
        {with("stop2", "20 4 5 256"), "stop2 is not 'METRES R G B'"},
        {with("stop2", "20 4 5 6 7"), "stop2 is not 'METRES R G B'"},
        {with("stop2", "nan 4 5 6"), "stop2 is not 'METRES R G B'"},
        {with("stop2", "inf 4 5 6"), "stop2 is not 'METRES R G B'"},
        {with("stop2", "5 4 5 6"), "stop2 lies below the stop before it"},
        {with("water", "1 2"), "its water colour"},
        {with("entries", "many"), "its entry count is no number"},
    };
    for (const auto& c : cases) {
        MapColours::Record r;
        r.look = MapColours::Look::Tint;
        std::string why;
        EXPECT_FALSE(MapColours::readRecord(c.items, r, why)) << c.cause;
        EXPECT_NE(why.find(c.cause), std::string::npos) << why;
        EXPECT_EQ(r.look, MapColours::Look::NotRecorded);
        EXPECT_TRUE(r.stops.empty());
    }
}

TEST(MapGuides, LegendRowsRunFromTheHighestStopDownWithTheWaterLast) {
    MapColours::Record r;
    r.look = MapColours::Look::Ramp;
    for (int i = 0; i < 4; ++i) r.stops.push_back({100.0 * i, uint8_t(i), uint8_t(10 * i), 7});
    r.hasWater = true;
    r.water = {0, 9, 8, 7};
    Legend l = legendOfRecord(r);
    ASSERT_EQ(l.rows.size(), 5u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(l.rows[size_t(i)].metres, 100.0 * (3 - i));
        EXPECT_EQ(l.rows[size_t(i)].g, 10 * (3 - i));
        EXPECT_FALSE(l.rows[size_t(i)].water);
    }
    EXPECT_TRUE(l.rows[4].water);
    EXPECT_EQ(l.rows[4].r, 9);
    EXPECT_EQ(l.title, "Height");
    EXPECT_TRUE(l.note.empty());
    // A long record is thinned to evenly spaced stops, both ends kept.
    r.stops.clear();
    r.hasWater = false;
    for (int i = 0; i < 40; ++i) r.stops.push_back({double(i), uint8_t(i), 0, 0});
    l = legendOfRecord(r);
    ASSERT_EQ(l.rows.size(), size_t(kMostLegendRows));
    EXPECT_DOUBLE_EQ(l.rows.front().metres, 39);
    EXPECT_DOUBLE_EQ(l.rows.back().metres, 0);
    for (size_t i = 1; i < l.rows.size(); ++i) EXPECT_LT(l.rows[i].metres, l.rows[i - 1].metres);
    EXPECT_EQ(l.note, "12 of 40 stops");
    r.entries = 5000;
    EXPECT_EQ(legendOfRecord(r).note, "samples of 5000 entries");
}

TEST(MapGuides, DefaultTintStopsSpanTheLandAtLeastAHundredMetres) {
    MapColours::Record r = defaultTintRecord(150, 1350, true);
    ASSERT_EQ(r.stops.size(), size_t(HeightTint::kStopCount));
    for (int i = 0; i < HeightTint::kStopCount; ++i) {
        EXPECT_NEAR(r.stops[size_t(i)].metres, 150 + 1200 * HeightTint::kStops[i].at, 1e-9);
        EXPECT_EQ(r.stops[size_t(i)].g, std::lround(HeightTint::kStops[i].g * 255));
    }
    EXPECT_TRUE(r.hasWater);
    EXPECT_EQ(r.water.b, std::lround(HeightTint::kWater[2] * 255));
    r = defaultTintRecord(150, 180, false);
    EXPECT_DOUBLE_EQ(r.stops.back().metres, 250);
}

// What the legend says over maps of each kind.
TEST(MapGuides, LegendOfEachKindOfMap) {
    EXPECT_EQ(legendFor(nullptr).message, "No legend: no map is loaded");
    test::ScopedWorkDir dir("map-legends");
    // Land from 450 m (sample 9000) up to 1000 m (sample 20000), sea where
    // x < 10.
    auto land = [](int x, int z) { return x < 10 ? 1000 : 9000 + (x * 11000 / kSize) * (z % 2); };
    const std::vector<std::pair<std::string, std::function<void(const LoadedMap&)>>> kinds = {
        {"", [](const LoadedMap& map) {
             const Legend l = legendFor(&map);
             ASSERT_TRUE(l.message.empty()) << l.message;
             EXPECT_EQ(l.note, "default tint, not recorded");
             ASSERT_EQ(l.rows.size(), size_t(HeightTint::kStopCount + 1));
             EXPECT_NEAR(l.rows.back().metres, 0, 1e-9);
             EXPECT_TRUE(l.rows.back().water);
             EXPECT_NEAR(l.rows[size_t(HeightTint::kStopCount - 1)].metres, 450, 1e-6);
             EXPECT_NEAR(l.rows[0].metres, (9000 + (kSize * 11000 / kSize)) * 0.05, 1e-6);
         }},
        {"natural", [](const LoadedMap& map) {
             EXPECT_EQ(legendFor(&map).message,
                       "No legend: this map is coloured by kind of ground (--look natural), not by height");
         }},
        {"drape", [](const LoadedMap& map) {
             EXPECT_EQ(legendFor(&map).message, "No legend: this map wears a draped image, not colours by height");
         }},
        {"bad", [](const LoadedMap& map) {
             EXPECT_EQ(legendFor(&map).message,
                       "No legend: the colour record of bad.vrt does not read: its look 'bad' is none the viewer "
                       "knows");
         }},
    };
    for (const auto& [look, check] : kinds) {
        const std::string stem = look.empty() ? "plain" : look;
        MapColours::Items items;
        if (!look.empty()) items = {{"look", look}};
        writeMap(stem, land, 0, items);
        LoadedMap map;
        loadMap(map, stem, land);
        check(map);
    }
    // Without a georeference the heights have no metres to name.
    LoadedMap bare;
    ASSERT_TRUE(bare.allocate(kSize));
    EXPECT_EQ(legendFor(&bare).message, "No legend: this map's heights are not in metres (no georeferencing .vrt)");
}
