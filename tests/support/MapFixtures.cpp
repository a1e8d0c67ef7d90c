/*
 * Writes the input files that terrain tests load: raw heightmaps, GDAL VRT files that place them
 * on the Earth, and the shaders and textures a drawn map needs. A VRT holds no samples. It names
 * the raw file beside it and describes its byte layout, so both heightmap writers must be given
 * the same stem and side. The drawing files go under bare names, so the test must already be in
 * its own working folder.
 */
#include "support/MapFixtures.h"

#include <cpl_conv.h>
#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_srs_api.h>

#include "support/TestSupport.h"
#include "test_render_fixtures.h"

namespace test {

void writeHeightmapRaw(const std::string& stem, int side, const std::function<int(int, int)>& sample) {
    std::string samples;
    samples.reserve(size_t(side) * size_t(side) * 2);
    for (int z = 0; z < side; ++z)
        for (int x = 0; x < side; ++x) {
            const int s = sample(x, z);
            // The low byte goes first, matching ByteOrder=LSB in the VRT: 0x1234 is stored as 34
            // 12. Two bytes are kept, so samples must lie in 0 to 65535.
            samples += char(s & 0xff);
            samples += char(s >> 8);
        }
    writeFile(stem + ".raw", samples);
}

bool writeHeightmapVrt(const std::string& stem, int side, const HeightmapVrt& v) {
    GDALAllRegister();
    // Created with no bands, because a raw band needs its own options and is added below.
    GDALDatasetH vrt = GDALCreate(GDALGetDriverByName("VRT"), (stem + ".vrt").c_str(), side, side, 0, GDT_UInt16, nullptr);
    if (!vrt) {
        ADD_FAILURE() << "GDAL made no " << stem << ".vrt";
        return false;
    }
    const std::string source = "SourceFilename=" + stem + ".raw";
    // A row is side samples of two bytes, so a side of 1025 gives an offset of 2050.
    const std::string lineOffset = "LineOffset=" + std::to_string(side * 2);
    const char* options[] = {"subclass=VRTRawRasterBand", source.c_str(), "relativeToVRT=1", "ImageOffset=0",
                             "PixelOffset=2", lineOffset.c_str(), "ByteOrder=LSB", nullptr};
    const bool added = GDALAddBand(vrt, GDT_UInt16, const_cast<char**>(options)) == CE_None;
    if (added) {
        std::array<double, 6> transform = v.geoTransform;
        GDALSetGeoTransform(vrt, transform.data());
        OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
        OSRImportFromEPSG(srs, v.epsg);
        char* wkt = nullptr;
        OSRExportToWkt(srs, &wkt);
        GDALSetProjection(vrt, wkt);
        CPLFree(wkt);
        OSRDestroySpatialReference(srs);
        GDALRasterBandH band = GDALGetRasterBand(vrt, 1);
        GDALSetRasterScale(band, v.scale);
        GDALSetRasterOffset(band, v.offset);
        if (v.unit) GDALSetRasterUnitType(band, v.unit);
        for (const auto& [key, value] : v.metadata)
            GDALSetMetadataItem(vrt, key.c_str(), value.c_str(), v.metadataDomain);
    }
    // Closing is what flushes the .vrt to disk, and it also releases the dataset when the band was
    // refused.
    GDALClose(vrt);
    if (!added) ADD_FAILURE() << "GDAL added no raw band to " << stem << ".vrt";
    return added;
}

void writeTerrainDrawingFiles() {
    for (const char* program : {"terrain.vsh", "terrain.psh", "water.vsh", "water.psh"})
        writeFile(program, readFile(sourceDir() / "data" / program));
    std::string pixels;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // The ranges stay inside a byte: blue 40 to 103, green 90 to 216, red 70 to 119.
            pixels += char(40 + x);              // blue
            pixels += char(90 + 2 * y);          // green
            pixels += char(70 + (x + y) % 50);   // red
        }
    const std::string ground = fixture::tga(64, 64, 24, pixels);
    for (const char* texture : {"test.tga", "blend.tga", "detail.tga"}) writeFile(texture, ground);
    std::string sky;
    // 16 x 16 texels are 4 x 4 blocks, so one face is 16 blocks of 8 bytes, the 128 passed below.
    for (int face = 0; face < 6; ++face) sky += fixture::repeat(fixture::dxt1Block(0x001F), 16);
    for (const char* texture : {"normal.dds", "sphere.dds"})
        writeFile(texture, fixture::dds(16, 16, 1, fixture::fourCC("DXT1"), 0, 128,
                                        fixture::repeat(fixture::dxt1Block(0x8410), 16)));
    writeFile("sky.dds", fixture::dds(16, 16, 1, fixture::fourCC("DXT1"), 0xFE00, 128, sky));
}

}  // namespace test
