// Tracks and places on the ground: a GPX track across a ridge of a small
// georeferenced map made here, its length, ascent and descent against the
// map's own heights, the files that must be refused, and the line on the
// real rasteriser at a low pose and from above.
#include <gtest/gtest.h>

#include <sys/stat.h>


#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "base/PngFile.h"
#include "render/MaterialManager.h"
#include "render/RenderState.h"
#include "render/ShaderManager.h"
#include "camera/Pose.h"
#include "render/DepthSetup.h"
#include "render/GL.h"
#include "support/ProgramRunner.h"
#include "support/MapFixtures.h"
#include "support/TestSupport.h"
#include "terrain/LoadedMap.h"
#include "terrain/Terrain.h"
#include "terrain/TrackDraw.h"
#include "terrain/Tracks.h"

namespace {

using Lines = std::vector<std::string>;

constexpr int kMapSize = 64;
// UTM 19N, 30 m pixels, world (0, 0) on the zone's central meridian.
const double kUtm[6] = {500000 - 32.5 * 30, 30, 0, -32.5 * 30, 0, 30};
constexpr double kScale = 0.05, kOffset = 0;

// A ridge along z at column 32, with a gentle tilt along z, and a narrow
// gully along column 20 that a level drawing every fourth sample bridges.
int ridgeSample(int x, int z) {
    const double d = (x - 32) / 7.0, g = (x - 20) / 1.2;
    return int(9000 + 5000 * std::exp(-d * d) - 1500 * std::exp(-g * g) + 20 * z);
}

void writeRidge(const std::string& stem, bool georeferenced = true) {
    const int side = kMapSize + 1;
    test::writeHeightmapRaw(stem, side, ridgeSample);
    if (!georeferenced) return;
    test::HeightmapVrt vrt;
    std::copy(std::begin(kUtm), std::end(kUtm), vrt.geoTransform.begin());
    vrt.epsg = 32619;
    vrt.scale = kScale;
    vrt.offset = kOffset;
    test::writeHeightmapVrt(stem, side, vrt);
}

// The map as the terrain would hold it, without a window.
void loadRidge(LoadedMap& map, const std::string& stem) {
    ASSERT_TRUE(map.allocate(kMapSize));
    for (int z = 0; z <= kMapSize; ++z)
        for (int x = 0; x <= kMapSize; ++x) map.heights[size_t(z) * (kMapSize + 1) + x] = uint16_t(ridgeSample(x, z));
    std::string error;
    map.georeference = loadGeoreference(stem + ".vrt", kMapSize, error);
    ASSERT_TRUE(map.georeference.placed) << error;
}

struct LatLon {
    double lat, lon;
};

// World points as the GPX holds them: latitude and longitude of each.
std::vector<LatLon> toLatLon(const Georeference& geo, const std::vector<std::pair<double, double>>& world) {
    std::vector<LatLon> out;
    for (auto [x, z] : world) {
        LatLon p{};
        EXPECT_TRUE(worldToLatLon(geo, x, z, p.lat, p.lon));
        out.push_back(p);
    }
    return out;
}

std::string gpx(const std::vector<LatLon>& track, const char* name, const LatLon* place = nullptr) {
    std::string text = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\" "
                       "xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
    char line[160];
    if (place) {
        std::snprintf(line, sizeof line, "<wpt lat=\"%.10f\" lon=\"%.10f\"><name>Summit</name></wpt>\n", place->lat,
                      place->lon);
        text += line;
    }
    text += std::string("<trk><name>") + name + "</name><trkseg>\n";
    for (const LatLon& p : track) {
        std::snprintf(line, sizeof line, "<trkpt lat=\"%.10f\" lon=\"%.10f\"></trkpt>\n", p.lat, p.lon);
        text += line;
    }
    return text + "</trkseg></trk>\n</gpx>\n";
}

// The map's metres at a world point, bilinear, computed here from the
// sample function itself.
double metresAt(double x, double z) {
    const double fx = x + kMapSize / 2, fz = z + kMapSize / 2;
    const int ix = std::min(int(fx), kMapSize - 1), iz = std::min(int(fz), kMapSize - 1);
    const double ax = fx - ix, az = fz - iz;
    const double s = (ridgeSample(ix, iz) * (1 - ax) + ridgeSample(ix + 1, iz) * ax) * (1 - az) +
                     (ridgeSample(ix, iz + 1) * (1 - ax) + ridgeSample(ix + 1, iz + 1) * ax) * az;
    return s * kScale + kOffset;
}

struct Expected {
    double km = 0, ascent = 0, descent = 0, lowest = 1e300, highest = -1e300;
};

// Along the ground in fine steps: the ellipsoid's length of each step (the
// sphere's, within a few parts in a thousand) with the height change.
Expected expectedFor(const std::vector<std::pair<double, double>>& world, const std::vector<LatLon>& ll) {
    Expected e;
    for (size_t i = 1; i < world.size(); ++i) {
        const int n = 400;
        const double ground = greatCircleMetres(ll[i - 1].lat, ll[i - 1].lon, ll[i].lat, ll[i].lon) / n;
        double previous = metresAt(world[i - 1].first, world[i - 1].second);
        for (int k = 1; k <= n; ++k) {
            const double t = double(k) / n;
            const double h = metresAt(world[i - 1].first + (world[i].first - world[i - 1].first) * t,
                                      world[i - 1].second + (world[i].second - world[i - 1].second) * t);
            const double rise = h - previous;
            (rise > 0 ? e.ascent : e.descent) += std::fabs(rise);
            e.km += std::sqrt(ground * ground + rise * rise) / 1000;
            e.lowest = std::min(e.lowest, h), e.highest = std::max(e.highest, h);
            previous = h;
        }
    }
    return e;
}

const std::vector<std::pair<double, double>> kAcross = {{-28, 4}, {-15, 2.5}, {-3, 0.5}, {0.4, 0}, {6, -1}, {18, -2.5}, {28, -4}};

}  // namespace

TEST(Tracks, LengthAscentAndDescentFollowTheMapsHeights) {
    test::ScopedWorkDir dir("tracks-stats");
    writeRidge("ridge");
    LoadedMap map;
    loadRidge(map, "ridge");
    const std::vector<LatLon> ll = toLatLon(map.georeference, kAcross);
    const LatLon summit = toLatLon(map.georeference, {{0, 0}})[0];
    test::writeFile("ridge.gpx", gpx(ll, "Over the ridge", &summit));

    std::vector<TrackLine> lines;
    std::string error;
    ASSERT_TRUE(readTrackFile("ridge.gpx", map, TrackStyle{}, lines, error)) << error;
    ASSERT_EQ(lines.size(), 2u);  // the waypoint and the track, no track_points copies
    const TrackLine& place = lines[0].place ? lines[0] : lines[1];
    const TrackLine& track = lines[0].place ? lines[1] : lines[0];
    EXPECT_EQ(place.name, "Summit");
    EXPECT_NEAR(place.x[0], 0, 1e-4);
    EXPECT_NEAR(place.z[0], 0, 1e-4);
    ASSERT_EQ(track.x.size(), kAcross.size());
    for (size_t i = 0; i < kAcross.size(); ++i) {
        EXPECT_NEAR(track.x[i], kAcross[i].first, 1e-4);
        EXPECT_NEAR(track.z[i], kAcross[i].second, 1e-4);
    }

    const TrackStatistics s = trackStatistics(track, map);
    const Expected e = expectedFor(kAcross, ll);
    // A real climb: some 250 m up and down, 1.7 km along.
    ASSERT_GT(e.ascent, 200);
    ASSERT_GT(e.descent, 200);
    EXPECT_NEAR(s.lengthKm, e.km, e.km * 0.01);
    EXPECT_NEAR(s.ascentM, e.ascent, e.ascent * 0.01);
    EXPECT_NEAR(s.descentM, e.descent, e.descent * 0.01);
    EXPECT_NEAR(s.lowestM, e.lowest, 1);
    EXPECT_NEAR(s.highestM, e.highest, 1);
    EXPECT_EQ(s.outside, 0u);

    // The printed line carries the same figures.
    const std::string report = trackReport(track, s);
    double km = 0, up = 0, down = 0, low = 0, high = 0;
    unsigned outside = 9, points = 0;
    ASSERT_EQ(std::sscanf(report.c_str(),
                          "Track Over the ridge: %lf km, ascent %lf m, descent %lf m, lowest %lf m, highest %lf m, %u "
                          "of %u points outside the map",
                          &km, &up, &down, &low, &high, &outside, &points),
              7)
        << report;
    EXPECT_NEAR(km, e.km, e.km * 0.01);
    EXPECT_NEAR(up, e.ascent, e.ascent * 0.01);
    EXPECT_NEAR(down, e.descent, e.descent * 0.01);
    EXPECT_EQ(outside, 0u);
    EXPECT_EQ(points, kAcross.size());
}

TEST(Tracks, PointsOffTheMapAreCountedAndAddNoHeight) {
    test::ScopedWorkDir dir("tracks-off");
    writeRidge("ridge");
    LoadedMap map;
    loadRidge(map, "ridge");
    // Starts 20 units west of the map, crosses onto it, ends on it; and a
    // track entirely off the map.
    const std::vector<std::pair<double, double>> partly = {{-52, 0}, {-40, 0}, {-20, 0}, {-10, 0}};
    const std::vector<std::pair<double, double>> away = {{100, 100}, {120, 100}};
    test::writeFile("partly.gpx", gpx(toLatLon(map.georeference, partly), "Partly"));
    test::writeFile("away.gpx", gpx(toLatLon(map.georeference, away), "Away"));
    std::vector<TrackLine> lines;
    std::string error;
    ASSERT_TRUE(readTrackFile("partly.gpx", map, TrackStyle{}, lines, error)) << error;
    ASSERT_TRUE(readTrackFile("away.gpx", map, TrackStyle{}, lines, error)) << error;
    ASSERT_EQ(lines.size(), 2u);
    const TrackStatistics p = trackStatistics(lines[0], map);
    EXPECT_EQ(p.outside, 2u);
    EXPECT_EQ(p.points, 4u);
    // Only the part from the map's edge at x = -32 on has heights.
    const std::vector<std::pair<double, double>> onMap = {{-32, 0}, {-20, 0}, {-10, 0}};
    const Expected e = expectedFor(onMap, toLatLon(map.georeference, onMap));
    EXPECT_NEAR(p.ascentM, e.ascent, e.ascent * 0.01);
    EXPECT_NEAR(p.descentM, e.descent, e.descent * 0.01 + 0.1);
    EXPECT_NEAR(p.lowestM, e.lowest, 0.5);
    const TrackStatistics a = trackStatistics(lines[1], map);
    EXPECT_EQ(a.outside, 2u);
    EXPECT_EQ(a.ascentM + a.descentM, 0);
    EXPECT_GT(a.lengthKm, 0.5);  // 20 units of 30 m
    EXPECT_NE(trackReport(lines[1], a).find("2 of 2 points outside the map"), std::string::npos);
}

TEST(Tracks, FilesWithoutUsableLinesAreRefusedAndNothingIsAdded) {
    test::ScopedWorkDir dir("tracks-bad");
    writeRidge("ridge");
    LoadedMap map;
    loadRidge(map, "ridge");
    const std::vector<LatLon> ll = toLatLon(map.georeference, kAcross);
    const std::string good = gpx(ll, "Good");
    test::writeFile("truncated.gpx", good.substr(0, good.size() / 2));
    test::writeFile("empty.gpx", "");
    test::writeFile("text.gpx", "these are not the coordinates you are looking for\n");
    test::writeFile("nothing.gpx", "<?xml version=\"1.0\"?><gpx version=\"1.1\" creator=\"t\" "
                                   "xmlns=\"http://www.topografix.com/GPX/1/1\"></gpx>\n");
    test::writeFile("polygon.geojson",
                    "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",\"properties\":{},"
                    "\"geometry\":{\"type\":\"Polygon\",\"coordinates\":[[[-69,0],[-68.9,0],[-68.9,0.1],[-69,0]]]}}]}");
    test::writeFile("broken.geojson", "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",");
    test::writeFile("beyond.geojson",
                    "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",\"properties\":{},"
                    "\"geometry\":{\"type\":\"LineString\",\"coordinates\":[[-69,0],[-69,95]]}}]}");
    test::writeFile("broken.kml", "<?xml version=\"1.0\"?><kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>"
                                  "<Placemark><LineString><coordinates>-69,0 -68.99");
    std::filesystem::create_directory("folder.gpx");
    ASSERT_EQ(mkfifo("pipe.gpx", 0600), 0);
    struct Case {
        const char* file;
        const char* reason;
    } cases[] = {
        {"truncated.gpx", "GDAL reads it as none of GPX, KML, KMZ or GeoJSON"},
        {"empty.gpx", "GDAL reads it as none of GPX, KML, KMZ or GeoJSON"},
        {"text.gpx", "GDAL reads it as none of GPX, KML, KMZ or GeoJSON"},
        {"nothing.gpx", "it holds no lines or points"},
        {"polygon.geojson", "it holds no lines or points"},
        {"broken.geojson", "GDAL reads it as none of GPX, KML, KMZ or GeoJSON"},
        {"beyond.geojson", ""},
        {"broken.kml", ""},
        {"folder.gpx", "not a regular file"},
        {"pipe.gpx", "not a regular file"},
        {"missing.gpx", "not a regular file"},
    };
    for (const Case& c : cases) {
        std::vector<TrackLine> lines(1);
        lines[0].name = "kept";
        std::string error;
        EXPECT_FALSE(readTrackFile(c.file, map, TrackStyle{}, lines, error)) << c.file;
        const std::string head = "ERROR: Track file " + std::string(c.file) + " not loaded: ";
        EXPECT_EQ(error.rfind(head, 0), 0u) << c.file << ": " << error;
        if (*c.reason) {
            EXPECT_EQ(error, head + c.reason + "\n");
        }
        ASSERT_EQ(lines.size(), 1u) << c.file;
        EXPECT_EQ(lines[0].name, "kept");
    }

    // A map without coordinates has no place to put a track.
    LoadedMap plain;
    ASSERT_TRUE(plain.allocate(kMapSize));
    test::writeFile("good.gpx", good);
    std::vector<TrackLine> lines;
    std::string error;
    EXPECT_FALSE(readTrackFile("good.gpx", plain, TrackStyle{}, lines, error));
    EXPECT_EQ(error, "ERROR: Track file good.gpx not loaded: the map has no georeference (no .vrt with coordinates "
                     "beside it)\n");
    EXPECT_TRUE(lines.empty());
}

TEST(Tracks, ColoursByCodeAndName) {
    struct Case {
        const char* text;
        bool ok;
        int r, g, b;
    } cases[] = {{"^ff00ff", true, 255, 0, 255}, {"^0A1b2C", true, 10, 27, 44}, {"Cyan", true, 0, 230, 230},
                 {"orange", true, 255, 128, 0},  {"^ff00f", false, 1, 2, 3},    {"^gg0000", false, 1, 2, 3},
                 {"purple", false, 1, 2, 3},     {"", false, 1, 2, 3},          {"ff00ff", true, 255, 0, 255},
                 {"^ff00ff0", false, 1, 2, 3},  {"ff00f", false, 1, 2, 3},     {"^^ff00f", false, 1, 2, 3}};
    for (const Case& c : cases) {
        TrackStyle style;
        style.red = 1, style.green = 2, style.blue = 3;
        EXPECT_EQ(parseTrackColour(c.text, style), c.ok) << c.text;
        EXPECT_EQ(int(style.red), c.r) << c.text;
        EXPECT_EQ(int(style.green), c.g) << c.text;
        EXPECT_EQ(int(style.blue), c.b) << c.text;
    }
    TrackStyle style;
    ASSERT_TRUE(parseTrackColour("^0a1b2c", style));
    EXPECT_EQ(trackColourCode(style), "^0a1b2c");
}

namespace {

class TrackRender : public ::testing::Test {
protected:
    std::unique_ptr<test::ScopedWorkDir> dir;
    Camera& camera = AppState.camera;
    int width = 0, height = 0;
    int triangles = 0;

    void SetUp() override {
        VELN_REQUIRE_GL();
        dir = std::make_unique<test::ScopedWorkDir>("tracks-render");
        MaterialManager::UnloadAll();
        MaterialManager::Init();
        test::writeTerrainDrawingFiles();
        AppState.terrainSettings = TerrainSettings{};
        AppState.terrainSettings.drawMarkerBox = false;
        AppState.terrain.reset();
        AppState.tracks.clear();
        AppState.nextTrackStyle = TrackStyle{};
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        width = viewport[2], height = viewport[3];
        // As the viewer draws: reversed float depth where the driver has it,
        // and the camera's projection made for it.
        DepthSetup::Init(width, height, true);
        camera.setup(unsigned(width), unsigned(height), 45, 0.5f, 5000);
        glFogf(GL_FOG_DENSITY, 0.004f);
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    void TearDown() override {
        AppState.terrain.reset();
        AppState.tracks.clear();
        DepthSetup::Shutdown();
        glFogf(GL_FOG_DENSITY, 0);
        AppState.nextTrackStyle = TrackStyle{};
        MaterialManager::UnloadAll();
        MaterialManager::Init();
        ShaderManager::Shutdown();
        ShaderManager::registry().clear();
        RenderState::DisableFragmentProgram();
        RenderState::record().boundFragmentProgram = 0;
        AppState.terrainSettings = TerrainSettings{};
        camera.position = {0, 0, 0};
    }

    // The frame as the frame pass draws it: terrain, then the tracks.
    std::vector<unsigned char> frame(GLdouble model[16], GLdouble projection[16], GLint viewport[4]) {
        Terrain& terrain = *AppState.terrain;
        DepthSetup::BeginScene();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        camera.apply();
        glGetDoublev(GL_MODELVIEW_MATRIX, model);
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        glGetIntegerv(GL_VIEWPORT, viewport);
        terrain.Cull();
        triangles = terrain.Render();
        drawTracks(AppState.tracks, terrain, camera.position.x, camera.position.y, camera.position.z);
        DepthSetup::PresentScene();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        glFinish();
        std::vector<unsigned char> pixels(size_t(width) * height * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

    // Whether the ground hides (x, y, z) from the eye, on the full-resolution
    // heights.
    bool hidden(const Terrain& terrain, double x, double y, double z) const {
        const Vector3& e = camera.position;
        for (int k = 1; k < 400; ++k) {
            const double t = k / 400.0;
            const double px = e.x + (x - e.x) * t, py = e.y + (y - e.y) * t, pz = e.z + (z - e.z) * t;
            if (terrain.HeightAt(float(px), float(pz), -1) > py + 0.05) return true;
        }
        return false;
    }

    struct Seen {
        int checked = 0, found = 0;
        std::string missing;
    };

    // Walks the track a quarter sample a step; every point the eye can see
    // must show the track's colour within a pixel of where it projects.
    Seen look(const char* picture) {
        GLdouble model[16], projection[16];
        GLint viewport[4];
        const std::vector<unsigned char> pixels = frame(model, projection, viewport);
        if (picture) {
            std::string error;
            writePngFile(picture, width, height, pixels.data(), error);
        }
        const Terrain& terrain = *AppState.terrain;
        Seen seen;
        EXPECT_GT(triangles, 100) << "the ground was not drawn";
        for (size_t i = 1; i < kAcross.size(); ++i)
            for (int k = 0; k < 40; ++k) {
                const double t = k / 40.0;
                const double x = kAcross[i - 1].first + (kAcross[i].first - kAcross[i - 1].first) * t;
                const double z = kAcross[i - 1].second + (kAcross[i].second - kAcross[i - 1].second) * t;
                const double y = terrain.HeightAt(float(x), float(z), -1);
                GLdouble wx, wy, wz;
                if (gluProject(x, y, z, model, projection, viewport, &wx, &wy, &wz) != GL_TRUE) continue;
                if (wx < 3 || wy < 3 || wx > width - 4 || wy > height - 4) continue;
                if (hidden(terrain, x, y, z)) continue;
                ++seen.checked;
                bool found = false;
                for (int dy = -1; dy <= 1 && !found; ++dy)
                    for (int dx = -1; dx <= 1 && !found; ++dx) {
                        const unsigned char* p = &pixels[(size_t(int(wy) + dy) * width + int(wx) + dx) * 3];
                        found = p[0] > 215 && p[1] < 40 && p[2] > 215;
                    }
                seen.found += found;
                if (!found && seen.missing.empty()) {
                    char where[96];
                    std::snprintf(where, sizeof where, "first missing at world (%.2f, %.2f), pixel (%d, %d)", x, z,
                                  int(wx), int(wy));
                    seen.missing = where;
                }
            }
        return seen;
    }
};

}  // namespace

TEST_F(TrackRender, TheLineIsUnbrokenAtALowPoseAndFromAboveAtEachExaggeration) {
    writeRidge("ridge");
    Lines lines = test::runLine("terloadmap ridge.raw 64 16");
    ASSERT_TRUE(test::hasLine(lines, "Georeference ridge.vrt loaded"));
    for (const std::string& l : lines) EXPECT_EQ(l.find("ERROR"), std::string::npos) << l;
    const Georeference& geo = AppState.terrain->Map().georeference;
    const LatLon summit = toLatLon(geo, {{0, 0}})[0];
    test::writeFile("ridge.gpx", gpx(toLatLon(geo, kAcross), "Over the ridge", &summit));
    lines = test::runLine("tersettrackstyle 3 magenta");
    EXPECT_TRUE(test::hasLine(lines, "Track style for the next file: width 3, colour ^ff00ff"));
    lines = test::runLine("terloadtrack ridge.gpx");
    EXPECT_TRUE(test::hasLine(lines, "Loaded 1 track and 1 place from ridge.gpx"));
    ASSERT_EQ(AppState.tracks.lines.size(), 2u);
    // VELN_TRACK_PICTURES=DIR keeps the frames looked at, to see them.
    const char* pictureDir = std::getenv("VELN_TRACK_PICTURES");
    const bool pictures = pictureDir != nullptr;

    // The level the rule picks, and a fixed coarse level: patches drawn with
    // every fourth sample cut the ridge and fill the hollows by metres.
    for (const int level : {-1, 3})
        for (const float exaggeration : {1.0f, 3.0f}) {
            Terrain& terrain = *AppState.terrain;
            terrain.SetUseLoD(level < 0);
            if (level >= 0) terrain.SetLoD(level);
            test::runLine("tersetexaggeration " + std::to_string(exaggeration));
            const std::string tag = std::to_string(int(exaggeration)) + (level < 0 ? "" : "-level3");
            std::string where = "exaggeration " + tag;
            // Low: two units over the start of the track, looking along it up
            // the ridge's flank.
            camera.position = {-31, terrain.HeightAt(-31, 4.2f, 0) + 2, 4.2f};
            setCameraAngles(camera, 95, -6);
            terrain.SettleLevels();
            Seen low = look(pictures ? (std::string(pictureDir) + "/low" + tag + ".png").c_str() : nullptr);
            EXPECT_GT(low.checked, 40) << where;
            EXPECT_EQ(low.found, low.checked) << "low, " << where << ": " << low.missing;
            // From above the whole map.
            camera.position = {0, terrain.HeightAt(0, 0, 0) + 120, 0};
            setCameraAngles(camera, 0, -90);
            terrain.SettleLevels();
            Seen above = look(pictures ? (std::string(pictureDir) + "/above" + tag + ".png").c_str() : nullptr);
            EXPECT_GT(above.checked, 200) << where;
            EXPECT_EQ(above.found, above.checked) << "above, " << where << ": " << above.missing;
            // The summit's name beside its marker, straight below the eye.
            ASSERT_EQ(AppState.tracks.labels.size(), 1u) << where;
            EXPECT_EQ(AppState.tracks.labels[0].text, "Summit");
            EXPECT_NEAR(AppState.tracks.labels[0].x, 50, 1) << where;
            EXPECT_NEAR(AppState.tracks.labels[0].y, 50, 1) << where;
        }
}

TEST_F(TrackRender, RefusedFilesLeaveTheLoadedTracksAsTheyWere) {
    writeRidge("ridge");
    ASSERT_TRUE(test::hasLine(test::runLine("terloadmap ridge.raw 64 16"), "Georeference ridge.vrt loaded"));
    const Georeference& geo = AppState.terrain->Map().georeference;
    const LatLon summit = toLatLon(geo, {{0, 0}})[0];
    test::writeFile("ridge.gpx", gpx(toLatLon(geo, kAcross), "Over the ridge", &summit));
    Lines lines = test::runLine("terloadtrack ridge.gpx");
    EXPECT_TRUE(test::hasLine(lines, "Loaded 1 track and 1 place from ridge.gpx")) << lines.size();
    EXPECT_TRUE(test::hasLine(lines, "Place Summit"));
    ASSERT_EQ(AppState.tracks.lines.size(), 2u);
    test::writeFile("bad.gpx", "<gpx><trk><trkseg><trkpt lat=\"1\"");
    lines = test::runLine("terloadtrack bad.gpx");
    EXPECT_TRUE(test::hasLine(lines, "ERROR: Track file bad.gpx not loaded: GDAL reads it as none of GPX, KML, KMZ or "
                                     "GeoJSON"));
    EXPECT_EQ(AppState.tracks.lines.size(), 2u);
    lines = test::runLine("tersettrackstyle 40 red");
    EXPECT_TRUE(test::hasLine(lines, "ERROR: Track width must be from 1 to 16 pixels!"));
    // As typed: the console's line entry drops the "^" it cannot take.
    lines = test::runLine("tersettrackstyle 2 ^00a0ff");
    EXPECT_TRUE(test::hasLine(lines, "Track style for the next file: width 2, colour ^00a0ff"));
    AppState.nextTrackStyle = TrackStyle{};
    lines = test::runLine("tersettrackstyle 2 purple");
    EXPECT_EQ(AppState.nextTrackStyle.width, TrackStyle{}.width);
    EXPECT_EQ(lines.size() > 1 ? lines[1].rfind("ERROR: Track colour purple not known", 0) : 1u, 0u);

    // A map without coordinates refuses, and a new map drops the old map's tracks.
    writeRidge("plain", false);
    test::runLine("terloadmap plain.raw 64 16");
    lines = test::runLine("terloadtrack ridge.gpx");
    EXPECT_TRUE(test::hasLine(lines, "ERROR: Track file ridge.gpx not loaded: the map has no georeference (no .vrt "
                                     "with coordinates beside it)"));
    EXPECT_TRUE(AppState.tracks.lines.empty());

    test::runLine("terloadmap ridge.raw 64 16");
    test::runLine("terloadtrack ridge.gpx");
    ASSERT_EQ(AppState.tracks.lines.size(), 2u);
    lines = test::runLine("tercleartracks");
    EXPECT_TRUE(test::hasLine(lines, "Cleared 2 tracks and places"));
    EXPECT_TRUE(AppState.tracks.lines.empty());
}

// A track of a million points (a GPS logging every few centimetres, back
// and forth over the ridge): loaded whole, every point counted, and drawn
// from a vertex an eighth of a sample at most, not a million of them.
TEST_F(TrackRender, AMillionPointsAreLoadedWholeAndDrawnFromFewVertices) {
    writeRidge("ridge");
    ASSERT_TRUE(test::hasLine(test::runLine("terloadmap ridge.raw 64 16"), "Georeference ridge.vrt loaded"));
    const Georeference& geo = AppState.terrain->Map().georeference;
    // Under the address sanitizer GDAL's reading grows each line a copy at
    // a time (its realloc always moves): a tenth of the points there.
    const int kPoints = test::kSanitized ? 100000 : 1000000;
    std::string text = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\" "
                       "xmlns=\"http://www.topografix.com/GPX/1/1\">\n<trk><name>Logged</name><trkseg>\n";
    text.reserve(size_t(kPoints) * 60);
    // Twenty times across and back between world x -25 and 25 at z 3.
    double lat0, lon0, lat1, lon1;
    ASSERT_TRUE(worldToLatLon(geo, -25, 3, lat0, lon0));
    ASSERT_TRUE(worldToLatLon(geo, 25, 3, lat1, lon1));
    char line[96];
    for (int i = 0; i < kPoints; ++i) {
        double g = double(i) / (kPoints - 1) * 40;
        g -= 2 * std::floor(g / 2);
        if (g > 1) g = 2 - g;
        std::snprintf(line, sizeof line, "<trkpt lat=\"%.10f\" lon=\"%.10f\"/>\n", lat0 + (lat1 - lat0) * g,
                      lon0 + (lon1 - lon0) * g);
        text += line;
    }
    test::writeFile("logged.gpx", text + "</trkseg></trk>\n</gpx>\n");
    const Lines lines = test::runLine("terloadtrack logged.gpx");
    EXPECT_TRUE(test::hasLine(lines, "Loaded 1 track and 0 places from logged.gpx"));
    ASSERT_EQ(AppState.tracks.lines.size(), 1u);
    EXPECT_EQ(AppState.tracks.lines[0].x.size(), size_t(kPoints));
    bool counted = false;
    const std::string count = "0 of " + std::to_string(kPoints) + " points outside the map";
    for (const std::string& l : lines) counted = counted || l.find(count) != std::string::npos;
    EXPECT_TRUE(counted);
    // Forty crossings, each as long as the one the map's heights give.
    double km = 0;
    for (const std::string& l : lines) std::sscanf(l.c_str(), "Track Logged: %lf km", &km);
    const std::vector<std::pair<double, double>> once = {{-25, 3}, {25, 3}};
    const double crossing = expectedFor(once, toLatLon(geo, once)).km;
    EXPECT_NEAR(km, 40 * crossing, 40 * crossing * 0.01);

    camera.position = {0, AppState.terrain->HeightAt(0, 0, 0) + 120, 0};
    setCameraAngles(camera, 0, -90);
    GLdouble model[16], projection[16];
    GLint viewport[4];
    frame(model, projection, viewport);
    const size_t drawn = AppState.tracks.vertices.size() / 3;
    EXPECT_GT(drawn, size_t(40 * 50 * 2));   // every crossing at least twice a sample
    EXPECT_LT(drawn, size_t(40 * 50 * 10));  // an eighth of a sample at least between them
}

// The GPX scripts/make_ridge_track.sh makes from the map's own georeference
// (GDAL's tools reading its VRT): across the ridge through its highest
// sample, and its length, ascent and descent as the map's heights give them.
TEST(Tracks, TheScriptsTrackAcrossTheRidgeHasTheMapsLengthAscentAndDescent) {
    for (const char* tool : {"gdalwarp", "gdal_translate", "gdallocationinfo"})
        if (!test::haveCommand(tool)) GTEST_SKIP() << "needs " << tool;
    test::ScopedWorkDir dir("tracks-script");
    writeRidge("ridge");
    LoadedMap map;
    loadRidge(map, "ridge");
    const std::string command = "bash '" + (test::sourceDir() / "scripts" / "make_ridge_track.sh").string() +
                                "' ridge.vrt ridge.gpx 300 1.2 > script.txt 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << test::readFile("script.txt");
    std::vector<TrackLine> lines;
    std::string error;
    ASSERT_TRUE(readTrackFile("ridge.gpx", map, TrackStyle{}, lines, error)) << error;
    ASSERT_EQ(lines.size(), 2u);
    const TrackLine& track = lines[0].place ? lines[1] : lines[0];
    const TrackLine& summit = lines[0].place ? lines[0] : lines[1];
    ASSERT_EQ(track.x.size(), 300u);
    // The summit on the ridge's crest (column 32, world x 0), the track
    // across it: from one flank to the other.
    EXPECT_NEAR(summit.x[0], 0, 1.0);
    EXPECT_LT(std::min(track.x.front(), track.x.back()), -10);
    EXPECT_GT(std::max(track.x.front(), track.x.back()), 10);
    std::vector<std::pair<double, double>> world;
    std::vector<LatLon> ll;
    for (size_t i = 0; i < track.x.size(); ++i) {
        world.emplace_back(track.x[i], track.z[i]);
        ll.push_back({track.lat[i], track.lon[i]});
    }
    const Expected e = expectedFor(world, ll);
    ASSERT_GT(e.ascent, 150);
    ASSERT_GT(e.descent, 150);
    const TrackStatistics s = trackStatistics(track, map);
    EXPECT_EQ(s.outside, 0u);
    EXPECT_NEAR(s.lengthKm, e.km, e.km * 0.01);
    EXPECT_NEAR(s.ascentM, e.ascent, e.ascent * 0.01);
    EXPECT_NEAR(s.descentM, e.descent, e.descent * 0.01);
}
