// The one height mapping (base/VerticalMapping.h): sample -> metres -> world
// height -> sample at several vertical scales, exaggerations and water
// levels, above and below the water, in the viewer's line form and in the
// importer's exact form; and the viewer's HeightScale as a user of it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "base/HeightmapFormat.h"
#include "base/VerticalMapping.h"
#include "terrain/HeightScale.h"

namespace {

uint32_t bits(float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

struct Case {
    float verticalScale, exaggeration, water;
};

const Case kCases[] = {
    {1, 1, HeightmapFormat::WaterHeight}, {1, 2, HeightmapFormat::WaterHeight},
    {1, 0.5f, HeightmapFormat::WaterHeight}, {1.462971f, 1, HeightmapFormat::WaterHeight},
    {0.25f, 4, HeightmapFormat::WaterHeight}, {3, 0.1f, HeightmapFormat::WaterHeight},
    {1, 1, 0}, {1, 3, 20}, {0.5f, 0.5f, 20}, {2, 1, 64.5f}, {7, 10, 100}, {1, 1, 127.5f},
};

// Georeferences as the importer writes them: metres = sample * perSample + atZero.
const SampleMetres kMetres[] = {{1, 0}, {0.1554, -648.43}, {1 / 6.436, -4172.0 / 6.436}, {25, 1e4}};

const double kSamples[] = {0, 1, 511, 512, 4172, 4173, 10000, 33333.5, 65535};

}  // namespace

// Every sample, turned into metres, the metres back into a sample, that into
// a world height and the height back, lands where it started; the world
// height lies on the side of the water level its sample does, at the
// distance the factor of that side says.
TEST(VerticalMapping, SampleMetresWorldAndBackAtEveryScaleAndWaterLevel) {
    for (const Case& c : kCases)
        for (const SampleMetres& m : kMetres) {
            const VerticalMapping<float> lines{c.verticalScale, c.exaggeration, c.water};
            const VerticalMapping<double> exact{c.verticalScale, c.exaggeration, c.water};
            std::vector<double> samples(std::begin(kSamples), std::end(kSamples));
            for (double d : {-1.0, -0.25, 0.25, 1.0}) {  // the water's neighbours
                const double s = lines.waterSample() + d;
                if (s >= 0 && s <= 65535) samples.push_back(s);
            }
            for (double s : samples) {
                    SCOPED_TRACE(testing::Message() << "F " << c.verticalScale << " E " << c.exaggeration << " W "
                                                    << c.water << " per sample " << m.perSample << " s " << s);
                    const double metres = m.metresOf(s);
                    const double back = m.sampleOf(metres);
                    ASSERT_NEAR(back, s, 1e-9 * (1 + std::abs(s) + std::abs(m.atZero / m.perSample)));

                    const double h = s / 512;
                    const bool above = h >= c.water;
                    const double factor =
                        double(c.verticalScale) * (above ? c.exaggeration : std::max(c.exaggeration, 1.0f));
                    const double y = lines.worldOfSampleInDouble(back);
                    const double yExact = exact.exactWorldOfSample(back);
                    // The side of the water, and the stretch about it.
                    if (h != c.water) {
                        EXPECT_EQ(y > c.water, h > c.water);
                        EXPECT_EQ(yExact > c.water, h > c.water);
                    }
                    EXPECT_NEAR(yExact - c.water, (h - c.water) * factor, 1e-9 * (1 + std::abs(yExact)));
                    // The line form is the same mapping in float coefficients.
                    EXPECT_NEAR(y, yExact, 2e-6 * (1 + std::abs(yExact)));
                    EXPECT_NEAR(double(lines.worldOfSample(float(back))), yExact, 4e-6 * (1 + std::abs(yExact)));
                    // And back to the sample, within what a float coefficient holds.
                    EXPECT_NEAR(lines.sampleOf(y), s, 1e-6 * (1 + s));
                    EXPECT_NEAR(m.metresOf(lines.sampleOf(y)), metres, 1e-6 * (1 + s) * m.perSample);
            }
        }
}

// The water level is where the map says, whatever the factors: the exact
// form gives it back exactly, the lines within a float step, and a sample
// just under it stays under it.
TEST(VerticalMapping, TheWaterLevelStaysPutAndDividesTheSides) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "F " << c.verticalScale << " E " << c.exaggeration << " W " << c.water);
        const VerticalMapping<double> exact{c.verticalScale, c.exaggeration, c.water};
        const VerticalMapping<float> lines{c.verticalScale, c.exaggeration, c.water};
        EXPECT_EQ(exact.exactWorld(c.water), double(c.water));
        EXPECT_NEAR(lines.world(c.water), c.water, 1e-5f * (1 + c.water));
        EXPECT_DOUBLE_EQ(exact.waterSample(), double(c.water) * 512);
        if (c.water > 0) {
            EXPECT_LT(exact.exactWorldOfSample(exact.waterSample() - 1), c.water);
            EXPECT_LT(lines.worldOfSampleInDouble(lines.waterSample() - 1), c.water);
        }
        EXPECT_GT(exact.exactWorldOfSample(exact.waterSample() + 1), c.water);
        // The steeper side is the one the level rules scale errors by.
        EXPECT_FLOAT_EQ(lines.steepestFactor(), std::max(lines.factorAbove(), lines.factorBelow()));
    }
}

// The viewer's HeightScale is the mapping in float, bit for bit, with the
// map's water level a value: moving the level moves the pivot.
TEST(VerticalMapping, HeightScaleIsTheMappingInFloat) {
    for (const Case& c : kCases) {
        const HeightScale scale{c.verticalScale, c.exaggeration, c.water};
        const VerticalMapping<float> lines{c.verticalScale, c.exaggeration, c.water};
        for (int s = 0; s <= 65535; s += 97) {
            const float h = HeightmapFormat::worldHeight(uint16_t(s));
            ASSERT_EQ(bits(scale.world(h)), bits(lines.world(h))) << s;
            ASSERT_EQ(scale.worldOfSample(double(s)), lines.worldOfSampleInDouble(double(s))) << s;
        }
        EXPECT_EQ(scale.errorScale(), lines.steepestFactor());
        EXPECT_EQ(scale.withoutExaggeration().water, c.water);
    }
    // Two maps alike but for the water: one height, two pictures.
    const HeightScale sea{1, 2}, lake{1, 2, 20};
    EXPECT_NE(sea, lake);
    EXPECT_FLOAT_EQ(sea.world(10), HeightmapFormat::WaterHeight + (10 - HeightmapFormat::WaterHeight) * 2);
    EXPECT_FLOAT_EQ(lake.world(10), 20 + (10 - 20) * 2);
    EXPECT_FLOAT_EQ(lake.world(30), 20 + (30 - 20) * 2);
}

// The compact layout's byte height is the stored height rounded down.
TEST(VerticalMapping, WholeUnitsAreTheStoredHeightRoundedDown) {
    const struct {
        uint16_t sample;
        unsigned char units;
    } table[] = {{0, 0}, {511, 0}, {512, 1}, {4172, 8}, {4173, 8}, {65024, 127}, {65535, 127}};
    for (const auto& t : table) EXPECT_EQ(HeightmapFormat::wholeUnitsOf(t.sample), t.units) << t.sample;
    for (int s = 0; s <= 65535; ++s)
        ASSERT_EQ(double(HeightmapFormat::wholeUnitsOf(uint16_t(s))),
                  std::floor(HeightmapFormat::worldHeight(double(s))))
            << s;
}
