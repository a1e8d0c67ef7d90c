// The position line is drawn every frame: with a georeferenced map it
// transforms the camera's place to latitude and longitude and formats two
// lines, and allocates nothing while doing so; nor does the FPS line above.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "app/AppState.h"
#include "app/MapGeoreference.h"
#include "app/Overlay.h"
#include "app/PositionLine.h"
#include "console/Console.h"
#include "render/Font.h"
#include "render/MaterialManager.h"
#include "support/TestSupport.h"
#include "terrain/Terrain.h"
#include "test_render_fixtures.h"

#include "support/CountingNew.h"

TEST(PositionLine, DrawingItAllocatesNothing) {
    VELN_REQUIRE_GL();
    test::ScopedWorkDir dir("position-alloc");
    MaterialManager::Init();
    test::writeFile("verdana.glf", fixture::solidFont());
    Font::Load("verdana.glf");
    ASSERT_TRUE(Font::IsLoaded());
    // A flat 64 map in latitude and longitude.
    std::string samples(65 * 65 * 2, '\0');
    test::writeFile("flat.raw", samples);
    test::writeFile("flat.vrt",
                    "<VRTDataset rasterXSize=\"65\" rasterYSize=\"65\"><SRS>EPSG:32632</SRS>"
                    "<GeoTransform>400000, 25, 0, 5000000, 0, 25</GeoTransform>"
                    "<VRTRasterBand dataType=\"UInt16\" band=\"1\" subClass=\"VRTRawRasterBand\">"
                    "<SourceFilename relativeToVRT=\"1\">flat.raw</SourceFilename><ImageOffset>0</ImageOffset>"
                    "<PixelOffset>2</PixelOffset><LineOffset>130</LineOffset><ByteOrder>LSB</ByteOrder>"
                    "<Scale>0.25</Scale><Offset>3</Offset></VRTRasterBand></VRTDataset>");
    AppState.terrain = std::make_unique<Terrain>(AppState.camera, AppState.terrainSettings);
    // The map's georeference comes with it.
    AppState.terrain->LoadHeightmap("flat.raw", 64, 16);
    ASSERT_NE(currentGeoreference(), nullptr);
    AppState.drawPosition = true;
    AppState.camera.position = {1, 5, 2};
    ASSERT_TRUE(readPosition().georeferenced);

    for (int i = 0; i < 3; ++i) {
        begin2D();
        drawPositionLine();
        end2D();
    }
    allocations = 0;
    for (int i = 0; i < 60; ++i) {
        AppState.camera.position = {float(i % 30) - 15, 5 + i * 0.5f, float(i % 7) - 3};
        begin2D();
        countAllocations = true;
        drawPositionLine();
        countAllocations = false;
        end2D();
    }
    EXPECT_EQ(allocations.load(), 0);
    allocations = 0;
    double lat, lon;
    countAllocations = true;
    worldToLatLon(*currentGeoreference(), 3, 4, lat, lon);
    countAllocations = false;
    EXPECT_EQ(allocations.load(), 0) << "transform";
    allocations = 0;
    countAllocations = true;
    readPosition();
    countAllocations = false;
    EXPECT_EQ(allocations.load(), 0) << "read";
    // The FPS line above it, drawn the same way (its state is built on its
    // first use).
    updateFps();
    allocations = 0;
    for (int i = 0; i < 3; ++i) {
        begin2D();
        countAllocations = true;
        drawFpsLine();
        countAllocations = false;
        end2D();
    }
    EXPECT_EQ(allocations.load(), 0) << "fps line";
    AppState.terrain.reset();
    AppState.camera.position = {0, 0, 0};
    Font::Release();
}
