// The scale bar, the compass and the legend are drawn every frame: with a
// georeferenced map they march the centre's ray, transform places to
// latitude and longitude and draw their texts, and allocate nothing while
// doing so once the map's legend is made.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/AppState.h"
#include "app/MapGeoreference.h"
#include "app/MapOverlays.h"
#include "app/Overlay.h"
#include "camera/Pose.h"
#include "render/Font.h"
#include "render/MaterialManager.h"
#include "support/TestSupport.h"
#include "terrain/Terrain.h"
#include "test_render_fixtures.h"

#include "support/CountingNew.h"

// Loads a small sloping map with a two-stop colour ramp, draws the guides a few times uncounted,
// then moves the camera through sixty poses with the allocation counter running only around the
// guide drawing. The font, the map and its georeference must be in place before the first draw.
// The checks between the two loops and the count of bars shown keep a total of zero from passing
// merely because nothing was drawn.
TEST(MapGuides, DrawingThemAllocatesNothing) {
    VELN_REQUIRE_GL();
    test::ScopedWorkDir dir("guides-alloc");
    MaterialManager::Init();
    test::writeFile("verdana.glf", fixture::solidFont());
    Font::Load("verdana.glf");
    ASSERT_TRUE(Font::IsLoaded());
    // A 64 map with a slope, on UTM, coloured by a recorded ramp.
    std::string samples;
    for (int z = 0; z <= 64; ++z)
        for (int x = 0; x <= 64; ++x) {
            // Runs from 9000 to 13160, so it fits 16 bits, and at the VRT's scale of 0.05 gives
            // 450 to 658 m, between the stops at 200 and 900. The low byte goes first to match
            // ByteOrder LSB: 9000 is stored as 0x28, 0x23.
            const int s = 9000 + 40 * x + 25 * z;
            samples += char(s & 0xff);
            samples += char(s >> 8);
        }
    test::writeFile("slope.raw", samples);
    test::writeFile("slope.vrt",
                    "<VRTDataset rasterXSize=\"65\" rasterYSize=\"65\"><SRS>EPSG:32632</SRS>"
                    "<GeoTransform>400000, 25, 0, 5000000, 0, 25</GeoTransform>"
                    "<Metadata domain=\"veln-colours\"><MDI key=\"look\">ramp</MDI><MDI key=\"stops\">2</MDI>"
                    "<MDI key=\"stop1\">0 10 20 30</MDI><MDI key=\"stop2\">900 200 100 0</MDI></Metadata>"
                    "<VRTRasterBand dataType=\"UInt16\" band=\"1\" subClass=\"VRTRawRasterBand\">"
                    "<UnitType>m</UnitType>"
                    "<SourceFilename relativeToVRT=\"1\">slope.raw</SourceFilename><ImageOffset>0</ImageOffset>"
                    "<PixelOffset>2</PixelOffset><LineOffset>130</LineOffset><ByteOrder>LSB</ByteOrder>"
                    "<Scale>0.05</Scale><Offset>0</Offset></VRTRasterBand></VRTDataset>");
    AppState.terrain = std::make_unique<Terrain>(AppState.camera, AppState.terrainSettings);
    AppState.terrain->LoadHeightmap("slope.raw", 64, 16);
    ASSERT_NE(currentGeoreference(), nullptr);
    // A switch chosen by an earlier test would otherwise outlast it and override the default that
    // shows the guides over a georeferenced map.
    forgetGuideChoices();
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    AppState.camera.updateProjection(unsigned(viewport[2]), unsigned(viewport[3]), 45, 0.5f, 5000);
    auto place = [](int i) {
        // Frame 59, for example, stands at (14, 69.5, 0) with heading 23 and pitch -79.
        AppState.camera.position = {float(i % 30) - 15, 40 + i * 0.5f, float(i % 7) - 3};
        setCameraAngles(AppState.camera, i * 37 % 360, -20 - i % 70);
    };
    // Warm-up: the legend is made here, outside the count.
    for (int i = 0; i < 3; ++i) {
        place(i);
        begin2D();
        drawMapGuides();
        end2D();
    }
    ASSERT_TRUE(lastGuideLayout().scaleDrawn);
    ASSERT_TRUE(lastGuideLayout().compassDrawn);
    ASSERT_TRUE(lastGuideLayout().legendDrawn);
    ASSERT_EQ(lastGuideLayout().swatches.size(), 2u);
    allocations = 0;
    int barsShown = 0;
    for (int i = 0; i < 60; ++i) {
        place(i);
        begin2D();
        // Counting covers this one call, so allocations in begin2D, end2D or the pose change do
        // not matter.
        countAllocations = true;
        drawMapGuides();
        countAllocations = false;
        end2D();
        barsShown += lastGuideLayout().bar.shown;
    }
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_GT(barsShown, 30);
    AppState.terrain.reset();
    Font::Release();
}
